// Off Windows a file's name is UTF-8 bytes.
#include "platform/FileNameText.h"

#include "platform/Cp1251.h"
#include "platform/Utf8.h"

namespace plat {

std::string FileNameToUtf8(std::string_view Name) { return utf8::WellFormed(Name); }

std::string FileNameTo1251(std::string_view Name) { return cp1251::FromUtf8(Name); }

} // namespace plat
