// Writes the capture the dissector's test reads, as a hex dump for text2pcap, and what the
// dissector must show for each packet:
//
//   vesk_dissector_cases CASES.hex CASES.expect
//
// One case a packet, in capture order (frame n is case n). The packets are written by the
// demo's own hex dump writer, the replies built by the simulator's reply builders; a packet with
// the exchange's duration (vesk-pcap's) is laid out by the packet writer both share, and only the
// packets with a damaged header, which no writer makes, are written by hand.
// CASES.expect has one line a check: case name, frame, field, value, tab-separated. A value is
// what `tshark -T fields` prints for the field (all its occurrences joined by "|"); an empty one
// means the field is absent. The field "_expert" is checked against the expert infos of the
// frame: empty means none at all, else the text must be part of one of them. A value "@name" is
// the frame number of the case of that name.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "portkit/HexDump.h"
#include "sim/Replies.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace sim::wire;

struct Check {
  std::string Field;
  std::string Value;
};

struct Case {
  std::string Name;
  portkit::TracedExchange Exchange;
  std::optional<Bytes> Raw; // a packet the dump writer cannot make: these bytes as they are
  std::vector<Check> Checks;
  std::string Expert; // empty: no expert info
};

// A case whose packet carries the exchange's duration.
struct TimedCase {
  Case What;
  uint32_t Microseconds;
};

portkit::TracedExchange Send(uint8_t Ch, Bytes Sent, int32_t Result = 0) {
  portkit::TracedExchange e;
  e.Ch = e.Ch2 = Ch;
  e.Bytes = std::move(Sent);
  e.Result = Result;
  return e;
}

portkit::TracedExchange Raised(uint8_t Ch, Bytes Sent) {
  portkit::TracedExchange e = Send(Ch, std::move(Sent));
  e.Raised = true;
  return e;
}

portkit::TracedExchange Read(uint8_t Ch, Bytes Reply, int32_t Result = 0) {
  portkit::TracedExchange e = Send(Ch, std::move(Reply), Result);
  e.Read = true;
  e.Handed = true;
  return e;
}

portkit::TracedExchange NoReply(uint8_t Ch, int32_t Result) {
  portkit::TracedExchange e = Read(Ch, {}, Result);
  e.Handed = false;
  return e;
}

Bytes With(Bytes B, std::size_t At, uint8_t Value) {
  B[At] = Value;
  return B;
}

Case Raw(std::string Name, Bytes Packet, std::string Expert) {
  return {std::move(Name), {}, std::move(Packet), {}, std::move(Expert)};
}

// The host status code of every state, in an 11-byte reply without its reading: the state
// byte's high nibble 5 shows which pass to the host whole. The hold states have no one code;
// the states with figures find none in 11 bytes.
struct StateRow {
  uint8_t State;
  const char* Code;
  bool Hold;
  bool Figures;
};
constexpr StateRow kStates[] = {
    {0x50, "0xc0", false, false}, {0x51, "0x51", false, false}, {0x52, "0xe1", false, false},
    {0x53, "0xe1", false, false}, {0x54, "0x54", false, false}, {0x55, "0x55", false, false},
    {0x56, "0x56", false, false}, {0x57, "0x57", false, false}, {0x58, "", true, true},
    {0x59, "0x59", false, false}, {0x5A, "", true, true},       {0x5B, "", true, true},
    {0x5C, "0xd9", false, true},  {0x5D, "0x5d", false, false}, {0x5E, "0xd9", false, true},
    {0x5F, "0xd9", false, true},
};

std::vector<Case> StateCases() {
  std::vector<Case> cases;
  for (const StateRow& r : kStates) {
    char name[16];
    std::snprintf(name, sizeof name, "state 0x%02X", r.State);
    cases.push_back({name,
                     Read(9, With(AuxReply11(r.State, 0, 1), kAuxFlagAt11, 0x00)),
                     {},
                     {{"vesk.host_status", r.Code}, {"vesk.hold_rule", r.Hold ? "1" : ""}},
                     r.Figures ? "carries figures, but a 11-byte reply has none" : ""});
  }
  return cases;
}

// The figures of the status replies are whole hundredths.
std::vector<Case> Cases() {
  return {
      // Every command, and the header of a send.
      {"start",
       Send(1, {kStart}),
       {},
       {{"vesk.channel", "1"},
        {"vesk.direction", "0x3e"},
        {"vesk.result", "0"},
        {"vesk.handled", "0"},
        {"vesk.command", "0x10"}},
       ""},
      {"stop", Send(1, {kStop}), {}, {{"vesk.command", "0x20"}}, ""},
      {"reset", Send(1, {kReset}), {}, {{"vesk.command", "0x30"}}, ""},
      {"mode 1", Send(1, {kMode1}), {}, {{"vesk.command", "0x60"}, {"vesk.mode", "1"}}, ""},
      {"mode 0", Send(1, {kMode0}), {}, {{"vesk.command", "0x70"}, {"vesk.mode", "0"}}, ""},
      {"mode 2", Send(1, {kMode2}), {}, {{"vesk.command", "0x80"}, {"vesk.mode", "2"}}, ""},
      {"volume preset",
       Send(1, {kPresetVolume, 0x03, 0x24, 0x05, 0x06, 0x07}),
       {},
       {{"vesk.command", "0x40"}, {"vesk.preset_volume", "20"}, {"vesk.digit.position", "3|4|5|6|7"}},
       ""},
      {"money preset",
       Send(1, {kPresetMoney, 0x02, 0x03, 0x44, 0x55, 0x66, 0x07}),
       {},
       {{"vesk.command", "0x50"}, {"vesk.preset_money", "45.6"}, {"vesk.digit.value", "0|0|4|5|6|0"}},
       ""},
      {"price",
       Send(1, {kUnitPrice, 0x05, 0x64, 0x53, 0x42}),
       {},
       {{"vesk.command", "0xd0"}, {"vesk.price", "45.6"}, {"vesk.digit.position", "5|4|3|2"}},
       ""},

      // Every status layout, at the price of "price".
      {"13 bytes, volume preset",
       Read(1, StatusReply13(kStateFillingVolume, 2000, 23940, 525, 1)),
       {},
       {{"vesk.direction", "0x3c"},
        {"vesk.handled", "1"},
        {"vesk.read", "1"},
        {"vesk.state", "0x0e"},
        {"vesk.host_status", "0xd9"},
        {"vesk.limit", "20"},
        {"vesk.limit_money", "0"},
        {"vesk.reported_limit", "20"},
        {"vesk.spare", "239.4"},
        {"vesk.volume", "5.25"},
        {"vesk.money", "239.4"},
        {"vesk.price_frame", "@price"},
        {"vesk.trailer", "0x01"},
        {"vesk.trailer_code", "0x00"}},
       ""},
      {"13 bytes, money preset",
       Read(1, StatusReply13(kStateFillingMoney, 91200, 0, 525, 2)),
       {},
       {{"vesk.limit", "912"}, {"vesk.limit_money", "1"}, {"vesk.reported_limit", "20"}, {"vesk.trailer_code", "0x42"}},
       ""},
      {"10 bytes",
       Read(1, StatusReply10(kStateFilling, 23940, 525, 2)),
       {},
       {{"vesk.host_status", "0xd9"},
        {"vesk.limit", ""},
        {"vesk.volume", "5.25"},
        {"vesk.money", "239.4"},
        {"vesk.trailer", "0x02"}},
       ""},
      {"hold rule, 10 bytes",
       Read(1, StatusReply10(kStateEnded, 0, 1000, 1)),
       {},
       {{"vesk.hold_rule", "1"}, {"vesk.host_status", ""}, {"vesk.volume", "10"}, {"vesk.money", "456"}},
       ""},
      {"hold rule, 13 bytes",
       Read(1, StatusReply13(kStateEndedVolume, 1000, 0, 1000, 1)),
       {},
       {{"vesk.hold_rule", "1"}, {"vesk.host_status", ""}, {"vesk.limit", "10"}, {"vesk.volume", "10"}},
       ""},
      {"hold rule, money",
       Read(1, StatusReply13(kStateEndedMoney, 45600, 0, 1000, 1)),
       {},
       {{"vesk.hold_rule", "1"}, {"vesk.limit_money", "1"}, {"vesk.reported_limit", "10"}},
       ""},
      {"11 bytes",
       Read(1, AuxReply11(kStateIdle, 745, 0)),
       {},
       {{"vesk.host_status", "0xc0"},
        {"vesk.aux_flag", "1"},
        {"vesk.aux_reading", "0.745"},
        {"vesk.volume", ""},
        {"vesk.trailer", "0x00"},
        {"vesk.trailer_code", "0x00"}},
       ""},
      {"12 bytes",
       Read(1, AuxReply12(kStateAuthorised, 123, 3)),
       {},
       {{"vesk.host_status", "0xe1"}, {"vesk.aux_reading", "0.123"}, {"vesk.trailer_code", "0x43"}},
       ""},
      {"state passed on",
       Read(1, With(AuxReply11(0x41, 0, 0xBF), kAuxFlagAt11, 0x00)), // without its reading
       {},
       {{"vesk.host_status", "0x41"}, {"vesk.aux_flag", "0"}, {"vesk.aux_reading", ""}, {"vesk.trailer_code", "0xff"}},
       ""},
      {"13 bytes in a state without figures",
       Read(1, StatusReply13(kStateAuthorised, 2000, 0, 525, 1)),
       {},
       {{"vesk.host_status", "0xe1"}, {"vesk.volume", ""}, {"vesk.limit", ""}},
       ""},

      // The counter, and a read that answers no request.
      {"counter request", Send(1, {kTotalizer}), {}, {{"vesk.command", "0xa0"}}, ""},
      {"counter",
       Read(1, CounterReply(12345678)),
       {},
       {{"vesk.read", "2"},
        {"vesk.request_frame", "@counter request"},
        {"vesk.counter", "123456.78"},
        {"vesk.state", ""}},
       ""},
      {"closing reset", Send(1, {kReset}), {}, {{"vesk.command", "0x30"}}, ""},
      {"8 bytes to a poll",
       Read(1, CounterReply(5)),
       {},
       {{"vesk.read", "1"}, {"vesk.counter", ""}, {"vesk.host_status", "0xc0"}},
       "Status reply of 8 bytes: no layout has this length"},

      // Faults.
      {"non-decimal digit",
       Read(1, With(StatusReply10(kStateFilling, 23940, 525, 1), 7, 0x0A)),
       {},
       {{"vesk.state", "0x0c"}, {"vesk.volume", ""}, {"vesk.money", ""}},
       "R[7] = 0x0A is not packed decimal"},
      {"odd length",
       Read(1, {0x01, kStateFilling, 0x00, 0x00, 0x02}),
       {},
       {{"vesk.host_status", "0xd9"}, {"vesk.volume", ""}, {"vesk.trailer", "0x02"}},
       "Status reply of 5 bytes: no layout"},
      {"no handler call",
       NoReply(1, kErrNoReply),
       {},
       {{"vesk.handled", "0"}, {"vesk.result", "2"}, {"vesk.read", "1"}, {"vesk.state", ""}},
       "No reply reached the reply handler"},
      {"raised",
       Raised(1, {kStart}),
       {},
       {{"vesk.result", "255"}, {"vesk.command", "0x10"}},
       "The exchange raised: the driver takes it for a failed one and raises \"Can't Start\""},
      {"refused reply",
       Read(1, {0x01, kStateFilling, 0x00}, kErrRejected),
       {},
       {{"vesk.result", "3"}, {"vesk.state", "0x0c"}, {"vesk.host_status", ""}, {"vesk.trailer_code", ""}},
       "the reply handler refuses replies under 5 bytes"},
      {"trailer without a code",
       Read(1, StatusReply10(kStateFilling, 0, 525, 0xC5)),
       {},
       {{"vesk.trailer", "0xc5"},
        {"vesk.trailer_code", ""},
        {"vesk.volume", "5.25"},
        {"_ws.col.Info",
         "ch01 < Status poll: state 12 (fuel flowing, no preset) -> 0xD9, 5.25 l, 239.40 [trailer 0xC5: "
         "the poll raises]"}},
       "Trailer byte 0xC5: its code does not fit a byte"},
      {"limit bit in 10 bytes",
       Read(1, StatusReply10(kStateEndedVolume, 5, 525, 1)),
       {},
       {{"vesk.limit", "0.05"}, {"vesk.volume", ""}},
       "past this 10-byte reply"},
      {"empty reply", Read(1, {}), {}, {{"vesk.state", ""}}, "Status reply of 0 bytes: no state byte"},

      // What earlier packets of the same channel tell: no price yet on channel 2; channel 3
      // starts with a counter reply; a counter request whose reply has another length; a poll
      // of another channel between a request and its reply; a read after a failed request.
      {"no price",
       Read(2, StatusReply10(kStateFilling, 0, 100, 1)),
       {},
       {{"vesk.volume", "1"}, {"vesk.money", ""}, {"vesk.price_frame", ""}},
       ""},
      {"no price, money limit",
       Read(2, StatusReply13(kStateFillingMoney, 91200, 0, 100, 1)),
       {},
       {{"vesk.limit", "912"}, {"vesk.reported_limit", ""}},
       ""},
      {"counter by its length",
       Read(3, CounterReply(99)),
       {},
       {{"vesk.read", "2"}, {"vesk.request_frame", ""}, {"vesk.counter", "0.99"}},
       ""},
      {"channel 4 request", Send(4, {kTotalizer}), {}, {}, ""},
      {"counter of 11 bytes",
       Read(4, AuxReply11(kStateIdle, 1, 0)),
       {},
       {{"vesk.read", "2"}, {"vesk.counter", ""}},
       "Counter reply of 11 bytes: it has 8"},
      {"channel 5 request", Send(5, {kTotalizer}), {}, {}, ""},
      {"poll between", Read(6, AuxReply11(kStateIdle, 2, 0)), {}, {{"vesk.read", "1"}}, ""},
      {"counter after another channel",
       Read(5, CounterReply(4242)),
       {},
       {{"vesk.read", "2"}, {"vesk.request_frame", "@channel 5 request"}, {"vesk.counter", "42.42"}},
       ""},
      {"failed request", Send(6, {kTotalizer}, kErrNoReply), {}, {}, "failed with code 2"},
      {"read after a failed request", Read(6, AuxReply11(kStateIdle, 3, 0)), {}, {{"vesk.read", "1"}}, ""},
      // The driver keeps a price whose exchange failed. 1.25 l at 12.34 is 15.425: the half rounds up.
      {"failed price",
       Send(7, {kUnitPrice, 0x45, 0x34, 0x23, 0x12}, kErrNoReply),
       {},
       {{"vesk.price", "12.34"}},
       "the driver raises \"Can't GetSost\""},
      {"money at the failed price",
       Read(7, StatusReply10(kStateFilling, 0, 125, 1)),
       {},
       {{"vesk.money", "15.43"}, {"vesk.price_frame", "@failed price"}},
       ""},
      {"unreadable price", Send(8, {kUnitPrice, 0x05, 0x64, 0x53, 0xA2}), {}, {{"vesk.price", ""}}, "Digit byte 4"},
      {"money at an unreadable price",
       Read(8, StatusReply10(kStateFilling, 0, 125, 1)),
       {},
       {{"vesk.volume", "1.25"}, {"vesk.money", ""}},
       ""},

      // Malformed sends.
      {"unknown command", Send(1, {0x90}), {}, {{"vesk.command", "0x90"}}, "Unknown command byte 0x90"},
      {"short preset",
       Send(1, {kPresetVolume, 0x03, 0x24, 0x05, 0x06}),
       {},
       {{"vesk.preset_volume", ""}},
       "Volume preset of 5 bytes: it has 6"},
      {"long start", Send(1, {kStart, 0x00}), {}, {}, "Start of 2 bytes: it has 1"},
      {"non-decimal preset digit",
       Send(1, {kPresetVolume, 0x03, 0xA4, 0x05, 0x06, 0x07}),
       {},
       {{"vesk.preset_volume", ""}},
       "Digit byte 2 (0xA4) is not a decimal digit"},
      {"digit out of place",
       Send(1, {kPresetVolume, 0x03, 0x24, 0x05, 0x07, 0x06}),
       {},
       {},
       "Digit byte 4 (0x07) has position 7 where the tenths (position 6) belong"},

      // Damaged headers.
      Raw("too short", {0x01, '>'}, "2 bytes: the header alone has 4"),
      Raw("direction", {0x01, 'A', 0x00, 0x00, kStart}, "Direction byte 0x41"),
      Raw("handler byte", {0x01, '<', 0x00, 0x02, 0x01, kStateIdle}, "Handler byte 0x02"),
      Raw("bytes without a reply", {0x01, '<', 0x02, 0x00, 0x01}, "Reply bytes after a read without a handler call"),

      {"request before a timed counter", Send(10, {kTotalizer}), {}, {{"vesk.has_reply_time", "0"}}, ""},
      Raw("reply time cut short", {0x01, '<', 0x00, 0x81, 0x00, 0x01},
          "The reply time is flagged, but its 4 bytes are not there"),

      // Channels the driver never sends to.
      {"channel 0",
       Send(0, {kStart}),
       {},
       {{"vesk.channel", "0"}, {"_ws.col.Info", "ch00 > Start [channel 0 not 1..32]"}},
       "Channel 0: the driver takes channels 1..32 only"},
      {"channel 33",
       Read(33, AuxReply11(kStateIdle, 0, 0)),
       {},
       {{"vesk.host_status", "0xc0"},
        {"_ws.col.Info", "ch33 < Status poll: state 0 (idle) -> 0xC0, aux 0.000 [channel 33 not 1..32]"}},
       "Channel 33: the driver takes channels 1..32 only"},
      {"channel 32", Read(32, AuxReply11(kStateIdle, 0, 0)), {}, {{"vesk.channel", "32"}}, ""},
  };
}

// The reply time of vesk-pcap's packets: the bytes after it read as without it. Each follows the
// cases above (the counter after its request, the money at channel 1's price).
std::vector<TimedCase> TimedCases() {
  return {
      {{"poll with its reply time",
        Read(1, StatusReply13(kStateFillingVolume, 2000, 23940, 525, 1)),
        {},
        {{"vesk.reply_time", "0.012345000"},
         {"vesk.has_reply_time", "1"},
         {"vesk.handled", "1"},
         {"vesk.limit", "20"},
         {"vesk.volume", "5.25"},
         {"vesk.trailer_code", "0x00"},
         {"_ws.col.Info", "ch01 < Status poll: state 14 (fuel flowing to a volume preset) -> 0xD9, 5.25 "
                          "l, 239.40 (12.345 ms)"}},
        ""},
       12345},
      {{"send with its reply time",
        Send(1, {kPresetVolume, 0x03, 0x24, 0x05, 0x06, 0x07}),
        {},
        {{"vesk.reply_time", "0.000000000"},
         {"vesk.handled", "0"},
         {"vesk.preset_volume", "20"},
         {"vesk.digit.position", "3|4|5|6|7"}},
        ""},
       0},
      {{"no reply, with its reply time",
        NoReply(1, kErrNoReply),
        {},
        {{"vesk.reply_time", "3600.000001000"}, {"vesk.handled", "0"}, {"vesk.bytes", ""}},
        "No reply reached the reply handler"},
       3600000001},
      {{"counter with its reply time",
        Read(10, CounterReply(12345678)),
        {},
        {{"vesk.read", "2"}, {"vesk.counter", "123456.78"}, {"vesk.reply_time", "0.250000000"}},
        ""},
       250000},

  };
}

// A packet in the dump's format, for the bytes the dump writer does not make.
std::string RawPacket(const Bytes& Packet, std::chrono::system_clock::time_point At) {
  std::string s = (Packet.size() > 1 && Packet[1] == '<' ? "I " : "O ") + portkit::IsoTime(At) + "\n000000";
  char buf[4];
  for (uint8_t b : Packet) {
    std::snprintf(buf, sizeof buf, " %02X", b);
    s += buf;
  }
  return s + "\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesk_dissector_cases CASES.hex CASES.expect\n");
    return 2;
  }
  std::ofstream hex(argv[1], std::ios::binary);
  std::ofstream expect(argv[2], std::ios::binary);
  std::vector<Case> cases = Cases();
  for (Case& c : StateCases()) cases.push_back(std::move(c));
  std::vector<std::optional<uint32_t>> replies(cases.size());
  for (TimedCase& t : TimedCases()) {
    cases.push_back(std::move(t.What));
    replies.push_back(t.Microseconds);
  }
  auto frameOf = [&](const std::string& Name) {
    for (std::size_t i = 0; i < cases.size(); ++i)
      if (cases[i].Name == Name) return std::to_string(i + 1);
    std::fprintf(stderr, "no case named %s\n", Name.c_str());
    std::exit(2);
  };
  auto at = std::chrono::sys_days{std::chrono::year{2025} / 1 / 30} + std::chrono::hours{14};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto time = at + std::chrono::milliseconds{10 * i};
    hex << (c.Raw        ? RawPacket(*c.Raw, time)
            : replies[i] ? RawPacket(portkit::PacketBytes(c.Exchange, replies[i]), time)
                         : portkit::HexPacket(c.Exchange, time));
    const std::string frame = std::to_string(i + 1);
    for (const Check& k : c.Checks)
      expect << c.Name << '\t' << frame << '\t' << k.Field << '\t'
             << (k.Value.starts_with('@') ? frameOf(k.Value.substr(1)) : k.Value) << '\n';
    expect << c.Name << '\t' << frame << "\t_expert\t" << c.Expert << '\n';
  }
  return hex && expect ? 0 : 1;
}
