#pragma once

#include <QString>

class QImage;

// The tray icon as an image file, for indicator hosts that only load IconName. Written only
// into a directory of our own that nobody else can enter: $XDG_RUNTIME_DIR/zentrova, else
// $XDG_CACHE_HOME/zentrova (~/.cache/zentrova). A shared directory such as /tmp is never
// used: another local user could create our folder there first, or links in it.
namespace TrayIconFile {

// That directory, created with mode 0700 when missing. It is used only when it is a real
// directory (not a link) owned by this user; a mode that lets others in is narrowed to 0700.
// Empty when neither place is usable.
[[nodiscard]] QString directory();

// Writes `image` as a PNG file named `fileName` into directory(), atomically (a new file
// renamed over the old one; a link of that name is replaced, never followed). Returns the
// path written, or an empty string when nothing could be written.
[[nodiscard]] QString write(const QImage& image, const QString& fileName);

} // namespace TrayIconFile
