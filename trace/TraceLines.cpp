#include "trace/TraceLines.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/FpuMode.h"
#include "portkit/ExchangeTrace.h"
#include "portkit/TraceReader.h"

namespace trace {
namespace {

std::string Hex2(uint8_t Value) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(Value));
  return buf;
}

std::string Kind(const char* Name, const Caller& Who) {
  std::string s;
  if (Who.Ch >= 1 && Who.Ch <= 32) {
    s += "ch";
    s += portkit::ChannelNumber(static_cast<uint8_t>(Who.Ch));
    s += ' ';
  }
  s += Name;
  if (Who.Depth != 0) {
    s += ':';
    s += std::to_string(Who.Depth);
  }
  return s;
}

// The channel a call's line starts with, if any.
bool ReadChannel(portkit::LineReader& R, int& Ch) {
  Ch = 0;
  if (!R.Peek("ch")) return true;
  R.Take("ch");
  return R.Small(Ch, 32, 2) && Ch >= 1 && R.Take(" ");
}

// "name" or "name:D" and the space after it.
bool ReadKind(portkit::LineReader& R, std::string_view Name, int& Depth) {
  if (!R.Take(Name)) return false;
  Depth = 0;
  if (R.Take(":")) {
    long long d;
    if (!R.Number(d) || d < 1 || d > 1000) return false;
    Depth = static_cast<int>(d);
  }
  return R.Take(" ");
}

constexpr std::string_view kHeader = "# vesk trace ";

} // namespace

// Figures are written in the driver's floating-point modes, whatever the host has set (an
// unmasked exception would trap), as the driver computes its own. The conversion is a call of
// the library's, so it runs whole inside the scope.
std::string Figure(const double& Value) {
  const plat::TFpuModeScope fpu;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return std::string(buf, r.ptr);
}

std::string Figure(const float& Value) {
  const plat::TFpuModeScope fpu;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return std::string(buf, r.ptr);
}

bool ReadFigure(std::string_view Text, double& Value) {
  if (Text.empty()) return false;
  const plat::TFpuModeScope fpu;
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return r.ec == std::errc() && r.ptr == Text.data() + Text.size();
}

std::string CallLine(const Caller& Who, std::string_view Op, const std::vector<std::string>& Args) {
  std::string s = Kind("call", Who) + " " + std::string(Op) + "(";
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (i) s += ", ";
    s += Args[i];
  }
  return s + ")";
}

std::string ReturnLine(const Caller& Who, std::string_view Op, const std::string& Result) {
  return Kind("ret", Who) + " " + std::string(Op) + (Result.empty() ? "" : " " + Result);
}

std::string RaisedLine(const Caller& Who, std::string_view Op, std::string_view Class, std::string_view MessageUtf8) {
  return Kind("raised", Who) + " " + std::string(Op) + " " + std::string(Class) + ": " + std::string(MessageUtf8);
}

std::string PollLine(uint8_t Ch, uint8_t Status, uint8_t Trailer, const float& Limit, const double& Volume,
                     const double& Money) {
  std::string s = "ch";
  s += portkit::ChannelNumber(Ch);
  s += " poll status=";
  s += Hex2(Status);
  s += " trailer=";
  s += Hex2(Trailer);
  s += " limit=";
  s += Figure(Limit);
  s += " volume=";
  s += Figure(Volume);
  s += " money=";
  s += Figure(Money);
  return s;
}

std::string PauseLine(uint8_t Ch, uint32_t Ms, int64_t TookMicroseconds) {
  const long long us = TookMicroseconds > 0 ? static_cast<long long>(TookMicroseconds) : 0;
  char text[80];
  std::snprintf(text, sizeof text, "ch%02u pause %u ms took %lld.%03lld ms", static_cast<unsigned>(Ch),
                static_cast<unsigned>(Ms), us / 1000, us % 1000);
  return text;
}

std::string ReleaseLine() { return "release"; }

std::string HeaderLine(const std::string& Iso, const std::string& Driver, const std::string& Library,
                       const std::vector<int32_t>& Modes) {
  std::string modes;
  for (std::size_t i = 0; i < Modes.size(); ++i) {
    if (i) modes += ',';
    modes += std::to_string(Modes[i]);
  }
  return std::string(kHeader) + Iso + "; driver " + Driver + " (" + Library + "); modes " + modes +
         "; times in seconds since the start";
}

std::string_view Body(std::string_view Line) {
  portkit::LineReader r(Line);
  bool hasTime;
  int64_t at;
  if (!r.Time(hasTime, at)) return Line;
  return r.Remaining();
}

bool ReadCall(std::string_view Line, Call& Out) {
  portkit::LineReader r(Body(Line));
  Call c;
  if (!ReadChannel(r, c.Ch) || !ReadKind(r, "call", c.Depth)) return false;
  c.Op = std::string(r.Until("("));
  if (c.Op.empty() || !r.Take("(")) return false;
  if (!r.Take(")")) {
    for (;;) {
      std::string_view rest = r.Remaining();
      const std::size_t end = rest.find_first_of(",)");
      if (end == std::string_view::npos || end == 0) return false;
      c.Args.emplace_back(rest.substr(0, end));
      r.Until(rest.substr(end, 1));
      if (r.Take(")")) break;
      if (!r.Take(", ")) return false;
    }
  }
  if (!r.AtEnd()) return false;
  Out = std::move(c);
  return true;
}

bool ReadOutcome(std::string_view Line, Outcome& Out) {
  portkit::LineReader r(Body(Line));
  Outcome o;
  if (!ReadChannel(r, o.Ch)) return false;
  if (ReadKind(r, "raised", o.Depth))
    o.Raised = true;
  else if (!ReadKind(r, "ret", o.Depth))
    return false;
  o.Op = std::string(r.Until(" "));
  if (o.Op.empty()) return false;
  r.Take(" ");
  o.Text = std::string(r.Remaining());
  Out = std::move(o);
  return true;
}

bool IsRelease(std::string_view Line) { return Body(Line) == "release"; }

bool ReadHeader(std::string_view Line, std::vector<int32_t>& Modes) {
  if (Line.substr(0, kHeader.size()) != kHeader) return false;
  const std::size_t at = Line.find("; modes ");
  if (at == std::string_view::npos) return false;
  portkit::LineReader r(Line.substr(at + 8));
  std::vector<int32_t> modes;
  do {
    long long m;
    if (!r.Signed(m) || m > 0x7FFFFFFF || m < -0x7FFFFFFF) return false;
    modes.push_back(static_cast<int32_t>(m));
  } while (r.Take(","));
  Modes = std::move(modes);
  return true;
}

} // namespace trace
