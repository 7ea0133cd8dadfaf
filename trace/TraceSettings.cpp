#include "trace/TraceSettings.h"

#include <cstdio>
#include <cstdlib>

#include "platform/IniFile.h"

namespace trace {
namespace {

constexpr const char* kSection = "VESK";

// A setting's value and the name it came by (the variable's or the key's); an empty value: not set.
struct Given {
  std::string Value;
  const char* Name = nullptr;
};

// The variable when it is set, else the key.
Given Setting(const plat::TIniFile& File, const Environment& Env, const char* Variable, const char* Key) {
  if (std::optional<std::string> value = Env(Variable)) return {*value, Variable};
  try {
    return {File.ReadString(kSection, Key, ""), Key};
  } catch (...) {
    return {{}, Key}; // a mode file that cannot be read holds no setting
  }
}

// The value as a note shows it: printable ASCII as it is, other bytes as \xNN, a long one cut.
std::string Quoted(const std::string& Value) {
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (std::size_t i = 0; i < Value.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(Value[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      shown += buf;
    }
  }
  if (Value.size() > kShown) shown += "...";
  return shown;
}

// A whole number from 1 to Max, or the default with a note.
uint64_t Count(const Given& G, uint64_t Max, uint64_t Default, const char* What, std::vector<std::string>& Notes) {
  if (G.Value.empty()) return Default;
  int32_t n = 0;
  if (plat::ParseIniInteger(G.Value, n) && n >= 1 && static_cast<uint64_t>(n) <= Max) return static_cast<uint64_t>(n);
  Notes.push_back(std::string(G.Name) + "=" + Quoted(G.Value) + " not used: not a whole number of " + What +
                  " from 1 to " + std::to_string(Max));
  return Default;
}

} // namespace

std::optional<std::string> ProcessEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Settings ReadSettings(const plat::TIniFile& ModeFile, const Environment& Env) {
  Settings s;
  s.Path = Setting(ModeFile, Env, "VESK_TRACE", "Trace").Value;
  s.HexPath = Setting(ModeFile, Env, "VESK_TRACE_HEX", "TraceHex").Value;
  s.LimitBytes =
      Count(Setting(ModeFile, Env, "VESK_TRACE_LIMIT", "TraceLimit"), kMaxLimitMiB, kDefaultLimitMiB, "MiB", s.Notes) *
      1024 * 1024;
  s.Generations = static_cast<uint32_t>(Count(Setting(ModeFile, Env, "VESK_TRACE_GENERATIONS", "TraceGenerations"),
                                              kMaxGenerations, kDefaultGenerations, "generations", s.Notes));
  return s;
}

} // namespace trace
