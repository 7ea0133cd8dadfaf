/*
 * Declares the command line to CLI11, along with its help text, and checks what the library does
 * not. Parsing fills a working copy of the options, which replaces the caller's only once
 * everything has been accepted. The size is read by a small parser of its own, whose failure is
 * raised as a CLI11 validation error.
 */
#include "watch/WatchOptions.h"

#include <CLI/CLI.hpp>

#include "portkit/TraceReader.h"

namespace watch {
namespace {

// The exit codes told here must agree with kShown, kUnreadable and kBadOptions.
constexpr const char* kFooter = R"(Follows the trace that a running host's driver writes (VESK_TRACE, or Trace= in
cnf.INI), across its rotations, and draws the station's board from it: each
channel's state, volume, money and preset, the faulty exchanges on its line
(err), and the operator messages above the board; the status line starts with
the wall-clock time of the latest line. It only reads the trace. Ctrl-C ends it.
Off a terminal it prints the board once, as --once does.

Exit code 0 when the board was shown (or the live view ended by Ctrl-C), 1 when
--once finds no trace at TRACE or cannot read it, 2 for bad options.)";

// "80x24": columns and rows, each within 1..1000.
bool ReadSize(const std::string& Text, int& Columns, int& Rows) {
  portkit::LineReader r(Text);
  long long c, w;
  if (!r.Number(c) || !r.Take("x") || !r.Number(w) || !r.AtEnd()) return false;
  // Refusing 0 keeps it free to mean that no size was given; SizeFor tests Columns alone, so both
  // numbers are set together or not at all.
  if (c < 1 || c > 1000 || w < 1 || w > 1000) return false;
  Columns = static_cast<int>(c);
  Rows = static_cast<int>(w);
  return true;
}

} // namespace

Parsed ParseOptions(const std::vector<std::string>& Args, Options& Out) {
  Options o = Out;
  CLI::App app("Shows the station live from its driver's trace.", "vesk-watch");
  // On Windows CLI11 would otherwise take an argument such as "/x" for an option.
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(20);
  app.footer(kFooter);
  app.add_option("TRACE", o.Trace, "the trace's current file (the path the host writes)")->required();
  app.add_flag("--once", o.Once, "print the board as the trace stands, and end");
  app.add_flag("--utc", o.Utc, "times in UTC (default: the station's local time)");
  app.add_option_function<std::string>(
         "--size",
         [&o](const std::string& V) {
           if (!ReadSize(V, o.Columns, o.Rows))
             throw CLI::ValidationError("--size", "\"" + V + "\" is not COLUMNSxROWS, each 1..1000");
         },
         "lay the board out for COLUMNSxROWS (default: the\nterminal's size, else 80x24)")
      ->type_name("CxR");
  const Parsed parsed = cli::Parse(app, Args);
  if (parsed.What != Parsed::Run) return parsed;
  // An empty argument still satisfies required(), so it is caught here.
  if (o.Trace.empty()) return {Parsed::Bad, "TRACE: an empty path"};
  Out = o;
  return {};
}

} // namespace watch
