// icons.h: the program's own pictures for its icon resources, as XPM text:
// the application icon, the About icon and the symbols of the Status page's
// icon buttons. Registered by RegisterResources (ui/resources.h).
#pragma once

extern const char* const kXpmApplication[];
extern const char* const kXpmAbout[];
extern const char* const kXpmReconnect[];
extern const char* const kXpmOpenFile[];
extern const char* const kXpmReveal[];
extern const char* const kXpmPause[];
extern const char* const kXpmResume[];
