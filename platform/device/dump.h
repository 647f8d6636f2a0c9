// The screen's state as one JSON object: the automation host's "dump".
#pragma once
#include <string>

namespace dev {

// {"event":"dump","screen":…,"sip":…,"focus":…,"liveFonts":N,"windows":[…]} without a line end.
std::string DumpScreen();

}  // namespace dev
