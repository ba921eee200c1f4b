#include <QString>
#include <QtGlobal>

#include "app/WindowLog.h"
#include "platform/PathStyle.h"

std::string TWindowLog::Folder() {
    // Read as UTF-16 and handed on as UTF-8, whatever the code page.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty()) return {};
    return JoinPath(local.toStdString(), "vexn-installer", PathStyle::Windows);
}
