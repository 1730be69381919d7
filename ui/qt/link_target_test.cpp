// What the link label hands on to be opened on Linux, for each form a link
// takes, and that the form's shell hands exactly that on (to a handler the
// test puts in place of the desktop's, so no browser starts).
#include "ui/qt/link_target.h"

#include <QDesktopServices>
#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/qt/qt_form.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/testing/qt_testing.h"

namespace ui::qt {
namespace {

namespace fs = std::filesystem;

// The test's literals are the program's texts (GB18030).
QString U(const char* gb) { return ToQString(gb); }

// Stands in for the desktop's handler of a scheme: records what it was given.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

class LinkTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = fs::temp_directory_path() /
              ("norvane-links-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
              u8"程序";
    fs::remove_all(program.parent_path());
    fs::create_directories(program / u8"资料");
    std::ofstream(program / u8"资料" / u8"笔记.pdf") << "pdf";
    std::ofstream(program / "notes.org") << "looks like a host, is a file";
    fs::create_directories(program / "www.example.net");
  }
  void TearDown() override { fs::remove_all(program.parent_path()); }

  QString Dir() const { return QString::fromStdString(program.string()); }
  QUrl File(const QString& relative) const { return QUrl::fromLocalFile(QDir::cleanPath(Dir() + "/" + relative)); }

  fs::path program;
};

TEST_F(LinkTargetTest, EachFormOfLinkOpensWhatItNames) {
  struct Case {
    const char* link;
    QUrl expected;
  };
  const Case cases[] = {
      // A scheme: that URL, as written.
      {"https://example.org/a?b=1#c", QUrl(U("https://example.org/a?b=1#c"))},
      {"http://例子.中国/路径", QUrl(U("http://例子.中国/路径"))},
      {"mailto:someone@example.org", QUrl(U("mailto:someone@example.org"))},
      {"file:///srv/资料/a.pdf", QUrl(U("file:///srv/资料/a.pdf"))},
      {"ftp://ftp.example.org/pub", QUrl(U("ftp://ftp.example.org/pub"))},
      {"  https://example.org  ", QUrl(U("https://example.org"))},
      // An absolute path: that file; "#", "?" and "%" are part of its name.
      {"/home/用户/资料/笔记.pdf", QUrl::fromLocalFile(U("/home/用户/资料/笔记.pdf"))},
      {"/srv/a b#2?.pdf", QUrl::fromLocalFile(U("/srv/a b#2?.pdf"))},
      {"/srv/100%.pdf", QUrl::fromLocalFile(U("/srv/100%.pdf"))},
      // A relative path: from the program's directory, whether the file is
      // there or not.
      {"资料/笔记.pdf", File(U("资料/笔记.pdf"))},
      {"./资料/笔记.pdf", File(U("资料/笔记.pdf"))},
      {"不存在/文件.pdf", File(U("不存在/文件.pdf"))},
      {"笔记.pdf", File(U("笔记.pdf"))},
      {"report.pdf", File(U("report.pdf"))},
      {"资料/100% 完成#1.pdf", File(U("资料/100% 完成#1.pdf"))},
      {"../上级.txt", File(U("../上级.txt"))},
      // Backslashes: the same file with "/".
      {"资料\\笔记.pdf", File(U("资料/笔记.pdf"))},
      {".\\资料\\笔记.pdf", File(U("资料/笔记.pdf"))},
      {"\\srv\\资料\\a.pdf", QUrl::fromLocalFile(U("/srv/资料/a.pdf"))},
      {"C:\\资料\\a.pdf", File(U("C:/资料/a.pdf"))},
      // A bare host: a web address.
      {"www.example.org", QUrl(U("http://www.example.org"))},
      {"WWW.Example.org/page?x=1#top", QUrl(U("http://WWW.Example.org/page?x=1#top"))},
      {"www.example.org:8080/x", QUrl(U("http://www.example.org:8080/x"))},
      {"ftp.example.org/pub", QUrl(U("ftp://ftp.example.org/pub"))},
      // Without "www." or "ftp." a dotted name is a file's.
      {"example.org", File(U("example.org"))},
      // ... unless a file or directory of that name is in the program's
      // directory.
      {"www.example.net", File(U("www.example.net"))},
      {"notes.org", File(U("notes.org"))},
  };
  for (const Case& c : cases) {
    const QUrl got = LinkTarget(U(c.link), Dir());
    EXPECT_EQ(got, c.expected) << text::Utf8FromGb18030(c.link) << "\n  got      " << got.toString().toStdString() << "\n  expected "
                               << c.expected.toString().toStdString();
    EXPECT_TRUE(got.isValid()) << text::Utf8FromGb18030(c.link);
  }
}

// The shell of the form opens a link through the desktop, with the program's
// directory (the executable's) for a relative path.
TEST_F(LinkTargetTest, TheFormsShellHandsTheTargetToTheDesktop) {
  testing::EnsureApplication();
  UrlRecorder recorder;
  for (const char* scheme : {"http", "https", "file", "mailto"})
    QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
  QtForm form(WindowLayout{300, 200, "测试"});
  const QString exeDir = QCoreApplication::applicationDirPath();
  const char* links[] = {"https://example.org/a", "资料\\笔记.pdf", "www.example.org", "/srv/a#b.pdf",
                         "mailto:a@example.org"};
  for (const char* link : links) form.shell().OpenUrl(FromQString(U(link)));
  for (const char* scheme : {"http", "https", "file", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
  std::vector<QUrl> expected;
  for (const char* link : links) expected.push_back(LinkTarget(U(link), exeDir));
  EXPECT_EQ(recorder.opened, expected);
  EXPECT_EQ(expected[1], QUrl::fromLocalFile(exeDir + U("/资料/笔记.pdf")));
}

}  // namespace
}  // namespace ui::qt

#include "link_target_test.moc"
