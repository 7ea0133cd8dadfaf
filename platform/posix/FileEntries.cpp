/*
 * Looks up, compares, renames and removes files by path. EntryAt describes what a path leads to,
 * with links followed, and gives a default entry when stat fails for whatever reason. NamesOneFile
 * relies on those identities and falls back to comparing names, made whole after LinkedPath has
 * followed their links.
 */
#include "platform/FileEntries.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/FileStat.h"

namespace plat {
namespace {

// A link's target, taken from the link's folder when it is relative; empty when Path is no link.
std::string Target(const std::string& Path) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  // One byte more than the target needs, so that a full buffer means a cut-off target and is
  // refused below. Some file systems report size 0 for a link, hence PATH_MAX.
  std::vector<char> buf(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : PATH_MAX);
  const ssize_t n = readlink(Path.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  std::string target(buf.data(), static_cast<std::size_t>(n));
  if (target.front() == '/') return target;
  const std::size_t slash = Path.rfind('/');
  // A link "/a/b" to "c" gives "/a/c".
  return slash == std::string::npos ? target : Path.substr(0, slash + 1) + target;
}

// The name made whole: absolute, without "." and ".." and doubled slashes.
std::string WholeName(const std::string& Path) {
  std::string absolute = Path;
  if (Path.empty() || Path.front() != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return Path;
    absolute = std::string(here) + "/" + Path;
  }
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= absolute.size()) {
    std::size_t end = absolute.find('/', at);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(at, end - at);
    // Purely textual: "/a/./b//../c" becomes "/a/c", and ".." at the root stays there. Links among
    // the folders are not resolved.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string whole;
  for (const std::string& part : parts) whole += "/" + part;
  return whole.empty() ? "/" : whole;
}

} // namespace

FileEntry EntryAt(const std::string& Path) {
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) return {};
  return {KindOf(st.st_mode), static_cast<uint64_t>(st.st_size), IdentityOf(st)};
}

FileEntry KindAndSizeAt(const std::string& Path) { return EntryAt(Path); }

std::string LinkedPath(const std::string& Path) {
  std::string at = Path;
  for (int hops = 0; hops < 40; ++hops) { // as many as the system follows
    std::string next = Target(at);
    if (next.empty()) break;
    at = std::move(next);
  }
  // In a ring of links this is merely the link reached after the last hop, not a file.
  return at;
}

bool NamesOneFile(const std::string& A, const std::string& B) {
  if (A == B) return true;
  const FileEntry a = EntryAt(A);
  const FileEntry b = EntryAt(B);
  // Names count only when neither path leads to anything, as for two files still to be created.
  if (a.Id.Known || b.Id.Known) return a.Id.SameAs(b.Id);
  return WholeName(LinkedPath(A)) == WholeName(LinkedPath(B));
}

bool RenameFile(const std::string& From, const std::string& To, std::string& Why) {
  if (rename(From.c_str(), To.c_str()) == 0) return true;
  Why = std::strerror(errno);
  return false;
}

bool RemoveFile(const std::string& Path, std::string& Why) {
  // A file that is already gone counts as removed.
  if (unlink(Path.c_str()) == 0 || errno == ENOENT) return true;
  Why = std::strerror(errno);
  return false;
}

} // namespace plat
