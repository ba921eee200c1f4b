#pragma once
// The component base with no extraction of its own: for the suites,
// benchmarks and fuzz targets of type recognition, name matching and target
// paths. The archive's path may be stored directly, so that the name suites
// do not depend on type recognition.

#include <string>

#include "archive/AwkMain.h"

class NamesComponent : public TUnBase {
public:
    explicit NamesComponent(PathStyle style = NativePathStyle) : TUnBase(nullptr) { Style = style; }
    void Activate() override {}
    void StoreArchivePath(const std::string& path) { archiveFile_ = path; }
};
