#include "ui/qt/link_target.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace ui::qt {
namespace {

// "name:" at the start, as URLs begin ("https:", "mailto:", "file:").  A
// dotted name followed by digits is a host and its port instead
// ("www.example.org:8080/x"); a single letter is a drive ("C:\…").
bool HasScheme(const QString& link) {
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression port(QStringLiteral("^[0-9]+([/?#].*)?$"),
                                       QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = scheme.match(link);
  if (!match.hasMatch()) return false;
  return !(match.captured(1).contains(QLatin1Char('.')) && port.match(match.captured(2)).hasMatch());
}

// The scheme for a bare host, as the shell guesses it: "www.…" is a web
// address, "ftp.…" an FTP one; "" for anything else.  The host must be a
// dotted name of letters, digits and hyphens, with an optional port.
QString GuessedScheme(const QString& link) {
  static const QRegularExpression host(
      QStringLiteral("^((www)|(ftp))\\.([A-Za-z0-9-]+\\.)*[A-Za-z0-9-]+(:[0-9]+)?([/?#].*)?$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = host.match(link);
  if (!match.hasMatch()) return QString();
  return match.captured(3).isEmpty() ? QStringLiteral("http") : QStringLiteral("ftp");
}

}  // namespace

QUrl LinkTarget(const QString& link, const QString& programDirectory) {
  const QString text = link.trimmed();
  if (HasScheme(text)) return QUrl(text, QUrl::TolerantMode);
  QString path = text;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (path.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(QDir::cleanPath(path));
  const QString inProgramDirectory = QDir::cleanPath(programDirectory + QLatin1Char('/') + path);
  if (QFileInfo::exists(inProgramDirectory)) return QUrl::fromLocalFile(inProgramDirectory);
  const QString scheme = GuessedScheme(text);
  if (!scheme.isEmpty()) return QUrl(scheme + QStringLiteral("://") + text, QUrl::TolerantMode);
  return QUrl::fromLocalFile(inProgramDirectory);
}

}  // namespace ui::qt
