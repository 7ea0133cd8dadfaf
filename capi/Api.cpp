// The exported functions of the C interface: each checks its arguments, calls the driver's
// table with them and turns whatever is raised into a result code (capi/Outcome.h).
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "capi/Driver.h"
#include "capi/Handles.h"
#include "capi/MenuBridge.h"
#include "capi/Outcome.h"
#include "capi/ThisThread.h"
#include "capi/TextOut.h"
#include "vesk/VM30.h"
#include "vesk/veskc.h"

namespace {

using capi::BadArgument;
using capi::Guarded;
using capi::Required;

#define VESKC_EXPORT __attribute__((visibility("default")))

// Runs Body on the table of a live driver, which it holds against a release until it returns.
template <class Body> int32_t OnTable(const char* Function, vesk_driver* Driver, Body&& Run) noexcept {
  // Run is captured by reference, so this body must not be used after OnTable returns. It reads
  // D.Table, which is null in a fresh Driver and is set by the step that vesk_create hands to
  // Register.
  auto body = [&Run](capi::Driver& D) { Run(*D.Table); };
  return capi::CallOn(Function, Driver, body);
}

// A record the driver writes, mirrored to the host's own C record on every path, so that the
// bytes the driver leaves alone keep the host's values.
template <class Host, class Record> class Mirrored {
  // Both copies take the size of Own, so a Host of another size would be overrun or left partly
  // copied. Equal sizes alone do not prove equal fields; the offset checks further down add to
  // that.
  static_assert(sizeof(Host) == sizeof(Record), "one layout");

public:
  // The host's bytes go in first; otherwise the bytes the driver never writes would come back as
  // whatever Own happened to hold.
  explicit Mirrored(Host& Caller) : Target(Caller) { std::memcpy(&Own, &Caller, sizeof Own); }
  // Also runs when the table call raises, so whatever the driver had written by then still reaches
  // the host.
  ~Mirrored() { std::memcpy(&Target, &Own, sizeof Own); }
  Mirrored(const Mirrored&) = delete;
  Mirrored& operator=(const Mirrored&) = delete;
  Record* get() { return &Own; }

private:
  Host& Target;
  Record Own;
};

// The records cross over byte by byte, so a field at different offsets in the two types would
// silently land in another field. These checks turn that into a build error.
static_assert(offsetof(vesk_dispenser_status, trailer_code) == offsetof(DispenserStatus, TrailerCode));
static_assert(offsetof(vesk_dispenser_status, status_low_bits) == offsetof(DispenserStatus, StatusLowBits));
static_assert(offsetof(vesk_dispenser_status, full_status_flag) == offsetof(DispenserStatus, FullStatusFlag));
static_assert(offsetof(vesk_dispenser_status, reported_limit) == offsetof(DispenserStatus, ReportedLimit));
static_assert(offsetof(vesk_dispenser_status, extra_flag) == offsetof(DispenserStatus, ExtraFlag));
static_assert(offsetof(vesk_short_status, trailer_code) == offsetof(ShortStatus, TrailerCode));
static_assert(offsetof(vesk_short_status, status_low_bits) == offsetof(ShortStatus, StatusLowBits));
static_assert(offsetof(vesk_short_status, full_status_flag) == offsetof(ShortStatus, FullStatusFlag));

// The table's short strings (a length byte, then the text) are at most 255 bytes long.
constexpr std::size_t kShortString = 256;

} // namespace

extern "C" {

// Makes the driver in two steps: the Driver takes the host's callbacks, then the step given to
// Register makes the table with the address of Made.Port as its dispatcher. That address must stay
// good as long as the table does, so the Driver sits on the heap and cannot be copied. The host's
// *driver is assigned last and keeps its value if anything raises.
VESKC_EXPORT int32_t VESK_CALL vesk_create(const vesk_port* port, void* app_window, vesk_driver** driver) {
  return Guarded("vesk_create", [&] {
    const vesk_port& callbacks = Required(port, "port");
    Required(callbacks.exchange, "port->exchange");
    vesk_driver*& out = Required(driver, "driver");
    out = capi::Register(std::make_unique<capi::Driver>(callbacks),
                         [&](capi::Driver& Made) { Made.Table = GetVM30(0, app_window, &Made.Port); });
  });
}

// Goes through Guarded alone: a call made with CallOn holds its driver against a release, so the
// release would stand in its own way.
VESKC_EXPORT int32_t VESK_CALL vesk_release(vesk_driver* driver) {
  return Guarded("vesk_release", [&] { capi::Release(driver); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_version(int32_t* major, int32_t* minor, int32_t* patch) {
  return capi::ReadVersion("vesk_version", major, minor, patch);
}

VESKC_EXPORT int32_t VESK_CALL vesk_last_error(int32_t encoding, char* buffer, uint32_t size, uint32_t* length) {
  return capi::ReadLastError(encoding, buffer, size, length);
}

VESKC_EXPORT int32_t VESK_CALL vesk_setup_line(vesk_driver* driver, uint8_t ch) {
  // The line setup belongs to the port bridge and not to the table, so this goes to CallOn
  // directly instead of through OnTable.
  auto body = [ch](capi::Driver& D) {
    if (!D.Port.SetUpLine(ch))
      throw BadArgument("channel " + std::to_string(ch) + " has no line setup: attach it first");
  };
  return capi::CallOn("vesk_setup_line", driver, body);
}

VESKC_EXPORT int32_t VESK_CALL vesk_menu_click(void* item) {
  return Guarded("vesk_menu_click", [&] {
    // The dialog's commands go to the latest driver: a call of this thread on it while it is open.
    const capi::CallFrame dialog = capi::MarkedCall(capi::ThisThread(), capi::Latest());
    // The frame above is a named object, so it lasts until the click has returned; a temporary
    // would end before the click began.
    if (!capi::ClickMenuItem(item)) throw BadArgument("item is not the driver's menu item");
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_protocol_name(vesk_driver* driver, int32_t encoding, char* buffer,
                                                      uint32_t size, uint32_t* length) {
  return OnTable("vesk_get_protocol_name", driver, [&](TVM30& table) {
    // Room for the longest short string: one length byte and 255 characters. Filled with zeros, it
    // reads as an empty name if the table writes nothing.
    uint8_t name[kShortString] = {};
    table.GetProtocolName(name);
    // The text is taken by its length byte, not up to a zero: 4 in name[0] means the characters
    // name[1] to name[4].
    const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
    const std::string encoded = capi::Encoded(text, encoding);
    // The size reported is that of the encoded text, which may differ from the length of the
    // table's string, so the host can learn how much room to give.
    if (!capi::CopyOut(encoded, encoding, buffer, size, length))
      throw capi::BufferTooSmall(static_cast<uint32_t>(encoded.size()));
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_set_link_state(vesk_driver* driver, uint8_t ch, uint8_t state) {
  return OnTable("vesk_set_link_state", driver, [&](TVM30& table) { table.SetLinkState(ch, state); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_link_state(vesk_driver* driver, uint8_t ch, uint8_t* state) {
  return OnTable("vesk_get_link_state", driver, [&](TVM30& table) {
    uint8_t& out = Required(state, "state");
    // Assigned only after the table has answered, so the host's byte keeps its value if the call
    // raises.
    out = table.GetLinkState(ch);
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_stop(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused) {
  return OnTable("vesk_stop", driver, [&](TVM30& table) { table.Stop(ch, sub, unused); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_query_option(vesk_driver* driver, int32_t unused, int32_t* answer) {
  return OnTable("vesk_query_option", driver, [&](TVM30& table) {
    int32_t& out = Required(answer, "answer");
    out = table.QueryOption(unused) ? 1 : 0;
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_filling(vesk_driver* driver, int32_t ch, int32_t unused, double* volume,
                                                double* money) {
  return OnTable("vesk_get_filling", driver, [&](TVM30& table) {
    // Both pointers are checked before the table is called, so a refused one means that no reading
    // was taken. The table writes straight into the host's doubles, and what it wrote stays even
    // if it raises afterwards.
    double& v = Required(volume, "volume");
    double& m = Required(money, "money");
    table.GetFilling(ch, unused, &v, &m);
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_read_totalizer(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused,
                                                   double* total, double* second, int32_t unused6, int32_t unused7) {
  return OnTable("vesk_read_totalizer", driver, [&](TVM30& table) {
    double& t = Required(total, "total");
    double& s = Required(second, "second");
    table.ReadTotalizer(ch, sub, unused, &t, &s, unused6, unused7);
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_averaged_filling(vesk_driver* driver, int32_t ch, int32_t unused,
                                                         double* volume, double* money) {
  return OnTable("vesk_get_averaged_filling", driver, [&](TVM30& table) {
    double& v = Required(volume, "volume");
    double& m = Required(money, "money");
    // The table returns the volume but writes the money through a pointer, so after an exception
    // the money may have changed while the volume has not.
    v = table.GetAveragedFilling(ch, unused, &m);
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_status_word(vesk_driver* driver, uint8_t ch, uint8_t sub, uint16_t* word) {
  return OnTable("vesk_get_status_word", driver, [&](TVM30& table) {
    uint16_t& out = Required(word, "word");
    out = table.GetStatusWord(ch, sub);
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_set_price(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused3,
                                              int32_t unused4, int32_t unused5, double price) {
  // The price goes on as it came, with no rounding or range check here; the presets below pass
  // their amounts the same way.
  return OnTable("vesk_set_price", driver,
                 [&](TVM30& table) { table.SetPrice(ch, sub, unused3, unused4, unused5, price); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_preset_volume(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused3,
                                                  int32_t unused4, double volume) {
  return OnTable("vesk_preset_volume", driver,
                 [&](TVM30& table) { table.PresetVolume(ch, sub, unused3, unused4, volume); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_preset_money(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused3,
                                                 int32_t unused4, double money) {
  return OnTable("vesk_preset_money", driver,
                 [&](TVM30& table) { table.PresetMoney(ch, sub, unused3, unused4, money); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_start(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused) {
  return OnTable("vesk_start", driver, [&](TVM30& table) { table.Start(ch, sub, unused); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_attach_channel(vesk_driver* driver, uint8_t ch) {
  return OnTable("vesk_attach_channel", driver, [&](TVM30& table) { table.AttachChannel(ch); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_set_setting(vesk_driver* driver, int32_t ch, int32_t unused, int32_t code,
                                                int32_t value) {
  return OnTable("vesk_set_setting", driver, [&](TVM30& table) { table.SetSetting(ch, unused, code, value); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_start_ex(vesk_driver* driver, int32_t ch, int32_t sub, int32_t arg3,
                                             int32_t unused) {
  return OnTable("vesk_start_ex", driver, [&](TVM30& table) { table.StartEx(ch, sub, arg3, unused); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_capability(vesk_driver* driver, int32_t kind, int32_t* value, int32_t* known) {
  return OnTable("vesk_get_capability", driver, [&](TVM30& table) {
    int32_t& v = Required(value, "value");
    int32_t& k = Required(known, "known");
    // The table is given the host's value to write, and known is set afterwards from its answer,
    // so with one address for both the host is left with known.
    k = table.GetCapability(kind, &v) ? 1 : 0;
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_short_status(vesk_driver* driver, uint8_t ch, uint8_t sub, uint8_t arg3,
                                                     vesk_short_status* result) {
  return OnTable("vesk_get_short_status", driver, [&](TVM30& table) {
    // The record is made inside the call and destroyed at the end of this block, so the copy back
    // to the host happens while the driver is still held.
    Mirrored<vesk_short_status, ShortStatus> record(Required(result, "result"));
    table.GetShortStatus(ch, sub, arg3, record.get());
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_stop_ex(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused,
                                            int32_t arg4) {
  return OnTable("vesk_stop_ex", driver, [&](TVM30& table) { table.StopEx(ch, sub, unused, arg4); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_reset(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused,
                                          uint8_t stop_first) {
  return OnTable("vesk_reset", driver, [&](TVM30& table) { table.Reset(ch, sub, unused, stop_first); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_install_menu(vesk_driver* driver, void* root, const vesk_menu* menu) {
  return OnTable("vesk_install_menu", driver, [&](TVM30& table) {
    // The session lasts for just this one InstallMenu call, also when that raises, so nothing may
    // use it later.
    capi::MenuSession session(Required(menu, "menu"));
    table.InstallMenu(session.Entry(root), &capi::MenuSession::Create);
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_restore_mode(vesk_driver* driver, int32_t ch, int32_t unused) {
  return OnTable("vesk_restore_mode", driver, [&](TVM30& table) { table.RestoreMode(ch, unused); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_clear_mode(vesk_driver* driver, int32_t ch, int32_t unused) {
  return OnTable("vesk_clear_mode", driver, [&](TVM30& table) { table.ClearMode(ch, unused); });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_status(vesk_driver* driver, uint8_t ch, uint8_t sub, int32_t unused,
                                               vesk_dispenser_status* result) {
  return OnTable("vesk_get_status", driver, [&](TVM30& table) {
    // As in vesk_get_short_status, the driver works on a copy of the host's record and is never
    // given the record itself.
    Mirrored<vesk_dispenser_status, DispenserStatus> record(Required(result, "result"));
    table.GetStatus(ch, sub, unused, record.get());
  });
}

VESKC_EXPORT int32_t VESK_CALL vesk_get_aux_reading(vesk_driver* driver, uint8_t ch, int32_t unused2, int32_t unused3,
                                                    double* reading) {
  return OnTable("vesk_get_aux_reading", driver, [&](TVM30& table) {
    double& out = Required(reading, "reading");
    out = table.GetAuxReading(ch, unused2, unused3);
  });
}

} // extern "C"
