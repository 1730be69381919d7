// What the link label opens on Linux: the URL that a link's text names, as
// the Windows shell would take the same text in the program's directory
// (the program's current directory).
//
//   a scheme ("https://…", "mailto:…", "file:///…")  that URL
//   an absolute path ("/home/…")                        that file
//   a relative path ("资料/笔记.pdf")                    that file, from the program's directory
//   a bare host ("www.example.org/a", "ftp.example.org") a web (http) or FTP address
//   backslashes ("资料\笔记.pdf")                        read as "/" in a path
//
// Only "www." and "ftp." make a host of a text without a scheme, as the shell
// guesses them: "example.org" may as well be a file's name.  A relative text
// that names an existing file or directory is that file even when it looks
// like a host.  Blanks around the text are dropped.
#pragma once

#include <QString>
#include <QUrl>

namespace ui::qt {

QUrl LinkTarget(const QString& link, const QString& programDirectory);

}  // namespace ui::qt
