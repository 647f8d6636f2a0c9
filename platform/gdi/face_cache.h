// The device's face files, kept between starts in a small cache, so that a start reads no
// fontconfig configuration when nothing changed: fontconfig parses its whole XML configuration
// when it starts, which is most of what an empty run of the program costs.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gdi/font_face.h"

namespace dev {

struct DeviceFaces {
    FaceFile regular, bold;  // bold: an empty path when fontconfig has no bold face
    // The faces asked for by name ("Tahoma", bold or not), and the names no installed face has
    // (an empty path), as fontconfig answered them.
    std::map<std::pair<std::string, bool>, FaceFile> named;
};

// $XDG_CACHE_HOME/murrelin/faces (~/.cache/murrelin/faces when unset); empty without a home.
std::string FaceCachePath();

// What fontconfig's answer depends on: its configuration, its caches, the font folders.
std::vector<std::string> FontconfigPaths();

// The faces the cache at path holds for key (the family preference), when every file the
// answer depends on (the watched paths and the face files) is as it was when they were
// written; nothing when the cache is missing, stale or damaged.
std::optional<DeviceFaces> ReadFaceCache(const std::string& path, const std::string& key,
                                         const std::vector<std::string>& watched = FontconfigPaths());
// Writes the cache through a temporary file beside it, renamed over it.
void WriteFaceCache(const std::string& path, const std::string& key, const DeviceFaces& faces,
                    const std::vector<std::string>& watched = FontconfigPaths());

}  // namespace dev
