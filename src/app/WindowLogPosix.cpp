#include <cstdlib>

#include "app/WindowLog.h"
#include "core/AppSystem.h"
#include "platform/PathStyle.h"

std::string TWindowLog::Folder() {
    // A relative XDG_STATE_HOME is to be ignored, as the XDG rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return JoinPath(state, "vexn-installer", PathStyle::Posix);
    const std::string home = appsystem::HomeDir();
    return JoinPath(JoinPath(JoinPath(home, ".local", PathStyle::Posix), "state", PathStyle::Posix), "vexn-installer",
                    PathStyle::Posix);
}
