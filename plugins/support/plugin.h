// The one thing a plug-in built on this library defines itself: its codec.  The
// shared glue (entry_points.cpp) implements every vyk* entry point over it; the
// plug-in's module-definition file says which of them the DLL exports.
//
// A plug-in is therefore its codec, a definition of PluginCodec() returning one
// long-lived instance, and a .def file; see plugins/README.md.
#pragma once

#include "support/codec.h"

namespace vyk {

Codec &PluginCodec();

// The settings-file path the library handed over with vykSetDavoraIniPath ("" until
// then), for codecs that keep options in DAVORA.INI.
const char *SettingsFilePath();

}  // namespace vyk
