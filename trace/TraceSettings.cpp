#include "trace/TraceSettings.h"

#include <cstdlib>

#include "platform/IniFile.h"

namespace trace {
namespace {

constexpr const char* kSection = "VESK";

// The variable when it is set, else the key (empty when neither is there).
std::string Setting(const plat::TIniFile& File, const Environment& Env, const char* Variable, const char* Key) {
  if (std::optional<std::string> value = Env(Variable)) return *value;
  try {
    return File.ReadString(kSection, Key, "");
  } catch (...) {
    return {}; // a mode file that cannot be read holds no setting
  }
}

uint64_t LimitOf(const std::string& Text) {
  int32_t mib = 0;
  if (!plat::ParseIniInteger(Text, mib) || mib < 1 || static_cast<uint64_t>(mib) > kMaxLimitMiB)
    return kDefaultLimitMiB * 1024 * 1024;
  return static_cast<uint64_t>(mib) * 1024 * 1024;
}

} // namespace

std::optional<std::string> ProcessEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Settings ReadSettings(const plat::TIniFile& ModeFile, const Environment& Env) {
  Settings s;
  s.Path = Setting(ModeFile, Env, "VESK_TRACE", "Trace");
  s.HexPath = Setting(ModeFile, Env, "VESK_TRACE_HEX", "TraceHex");
  s.LimitBytes = LimitOf(Setting(ModeFile, Env, "VESK_TRACE_LIMIT", "TraceLimit"));
  return s;
}

} // namespace trace
