/*
 * Turns the exceptions CLI11 ends a reading with into a plain result, which Report then prints or
 * passes over.
 */
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include "platform/Console.h"

namespace cli {

Parsed Parse(CLI::App& App, const std::vector<std::string>& Args) {
  try {
    // CLI11 takes a vector of words last to first.
    std::vector<std::string> reversed(Args.rbegin(), Args.rend());
    App.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler must stay first, or a request for help
    // would come out as Bad.
    return {Parsed::Help, App.help()};
  } catch (const CLI::ParseError& e) {
    return {Parsed::Bad, e.what()};
  }
  return {};
}

void Report(const Parsed& P, const std::string& Program) {
  if (P.What == Parsed::Help) plat::WriteText(plat::ConsoleStream::Output, P.Text);
  if (P.What == Parsed::Bad)
    plat::WriteText(plat::ConsoleStream::Error, Program + ": " + P.Text + " (--help lists the options)\n");
}

} // namespace cli
