// Skins: the skin-change observer and its receivers, the skin pop-up's clicks with what they do
// to the main window's "root" and to "main.ini", its own-image dialog, and what a restart keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/skin_frame.h"
#include "main_wnd_fixture.h"
#include "platform/skin_observer.h"
#include "ui/image_file.h"

namespace qv::ui {
namespace {

// ---- observer and receivers -----------------------------------------------------------------

// Writes "<name>:<image>" for every message it receives and "<name>~" for every respond.
class LogReceiver : public SkinReceiver {
 public:
  LogReceiver(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  int Receive(SkinChangedParam param) override {
    log_->push_back(name_ + ":" + param.image);
    param.image = "changed";  // a copy: the next receiver must not see this
    if (onReceive) onReceive();
    return 1;
  }
  int Respond(SkinChangedParam param, ObserverImplBase<int, SkinChangedParam>* observer) override {
    (void)param;
    respondedBy = observer;
    log_->push_back(name_ + "~");
    return 1;
  }
  std::function<void()> onReceive;
  ObserverImplBase<int, SkinChangedParam>* respondedBy = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

SkinChangedParam Image(const char* image) {
  return {kSkinImage, 0, image};
}

TEST(SkinObserverTest, BroadcastsInRegistrationOrderAndRemovesTheFirstEntry) {
  std::vector<std::string> log;
  SkinObserver observer;
  LogReceiver a("a", &log), b("b", &log), c("c", &log);
  observer.AddReceiver(&a);
  observer.AddReceiver(&b);
  observer.AddReceiver(&c);
  observer.AddReceiver(nullptr);  // ignored
  observer.Broadcast(Image("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"a:x", "b:x", "c:x"}));

  // Removed and added again: b goes to the end.
  observer.RemoveReceiver(&b);
  observer.AddReceiver(&b);
  log.clear();
  observer.Notify(Image("y"));
  EXPECT_EQ(log, (std::vector<std::string>{"a~", "c~", "b~"}));
  EXPECT_EQ(a.respondedBy, &observer);

  // Twice registered, twice called; one removal takes the first entry only.
  observer.AddReceiver(&a);
  log.clear();
  observer.Broadcast(Image("z"));
  EXPECT_EQ(log, (std::vector<std::string>{"a:z", "c:z", "b:z", "a:z"}));
  observer.RemoveReceiver(&a);
  log.clear();
  observer.Broadcast(Image("w"));
  EXPECT_EQ(log, (std::vector<std::string>{"c:w", "b:w", "a:w"}));

  // The base receiver does nothing and answers 0.
  SkinReceiver plain;
  EXPECT_EQ(plain.Receive(Image("v")), 0);
  EXPECT_EQ(plain.Respond(Image("v"), &observer), 0);
}

TEST(SkinObserverTest, EitherSideMayGoFirst) {
  std::vector<std::string> log;
  SkinObserver first;
  SkinObserver second;
  auto leaving = std::make_unique<LogReceiver>("leaving", &log);
  LogReceiver staying("staying", &log);
  first.AddReceiver(leaving.get());
  second.AddReceiver(leaving.get());
  first.AddReceiver(&staying);
  leaving.reset();  // leaves both observers
  first.Broadcast(Image("x"));
  second.Broadcast(Image("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"staying:x"}));
  EXPECT_TRUE(second.Receivers().empty());

  // A receiver that leaves from inside its own Receive: the others still get the message.
  LogReceiver quitter("quitter", &log);
  LogReceiver last("last", &log);
  second.AddReceiver(&quitter);
  second.AddReceiver(&last);
  quitter.onReceive = [&quitter] { quitter.RemoveObserver(); };
  log.clear();
  second.Broadcast(Image("y"));
  second.Broadcast(Image("z"));
  EXPECT_EQ(log, (std::vector<std::string>{"quitter:y", "last:y", "last:z"}));

  // An observer that ends before its receivers leaves them nothing to call back.
  auto shortLived = std::make_unique<SkinObserver>();
  LogReceiver outliving("outliving", &log);
  shortLived->AddReceiver(&outliving);
  shortLived.reset();
  outliving.RemoveObserver();  // would reach the gone observer
}

// ---- the skin pop-up ------------------------------------------------------------------------

class SkinFrameTest : public MainWndFixture {
 protected:
  CMainWnd& OpenMain(std::function<QString(QWidget*, const QString&)> openFile = {}) {
    CMainWnd::Options options = Quiet();
    options.openFile = std::move(openFile);
    CMainWnd& w = Open(std::move(options));
    layoutSheet_ = Root()->styleSheet();
    return w;
  }
  QWidget* Root() { return Control("root"); }
  CSkinFrame* OpenSkin() {
    auto* button = qobject_cast<QAbstractButton*>(Control("skinbtn"));
    EXPECT_TRUE(button && button->isEnabled());
    if (button) button->click();
    return qobject_cast<CSkinFrame*>(window_->SkinWindow());
  }
  static void Click(CSkinFrame* skin, const QString& name) {
    auto* button = FindControlAs<QAbstractButton>(skin, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
  }
  struct Ini {
    QString flags;
    QString image;
    QString color;
    bool operator==(const Ini&) const = default;
  };
  static std::optional<Ini> ReadIni() {
    if (!QFile::exists(SkinIniPath())) return std::nullopt;
    QSettings ini(SkinIniPath(), QSettings::IniFormat);
    return Ini{ini.value(QStringLiteral("SKINIMAGE/FLAGS")).toString(),
               ini.value(QStringLiteral("SKINIMAGE/IMAGE")).toString(),
               ini.value(QStringLiteral("SKINIMAGE/COLOR")).toString()};
  }
  static QString ColorText(QRgb argb) {
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
  }
  // The layout's own look is kept under whatever background a skin gives.
  void ExpectRoot(QRgb color, const QString& image) {
    EXPECT_EQ(BkColor(Root()), color);
    EXPECT_EQ(BkImage(Root()), image);
    EXPECT_TRUE(Root()->styleSheet().startsWith(layoutSheet_));
  }

  QString layoutSheet_;
};

TEST_F(SkinFrameTest, OpensUnderTheSkinButtonAsAFramelessTopmostPopup) {
  OpenMain();
  CSkinFrame* skin = OpenSkin();
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(skin->isVisible());
  EXPECT_EQ(skin->objectName(), QStringLiteral("UISkinFrame"));
  const Qt::WindowFlags flags = skin->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // A real pop-up of the main window, so that Wayland places it under the button.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Popup);
  ASSERT_NE(skin->windowHandle(), nullptr);
  EXPECT_EQ(skin->windowHandle()->transientParent(), window_->windowHandle());
  QWidget* button = Control("skinbtn");
  EXPECT_EQ(skin->geometry().topRight() + QPoint(1, 0),
            button->mapToGlobal(QPoint(button->width(), button->height())));

  // The tabs switch the pages.
  Click(skin, QStringLiteral("skin_color"));
  EXPECT_EQ(CurSel(FindControl(skin, QStringLiteral("skin_tab"))), 1);
  Click(skin, QStringLiteral("skin_image"));
  EXPECT_EQ(CurSel(FindControl(skin, QStringLiteral("skin_tab"))), 0);

  // Losing activation closes it, and it goes; a new click makes a new one.
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(skin, &deactivate);
  EXPECT_FALSE(skin->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->SkinWindow(), nullptr);
  ASSERT_NE(OpenSkin(), nullptr);

  // Hiding the main window closes it too.
  Click(OpenSkin(), QStringLiteral("skin_image"));
  qobject_cast<QAbstractButton*>(Control("closebtn"))->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->SkinWindow(), nullptr);
}

TEST_F(SkinFrameTest, ClicksChangeRootAndWriteEveryChoice) {
  OpenMain();
  CSkinFrame* skin = OpenSkin();
  ASSERT_NE(skin, nullptr);
  auto* colorButton = FindControl(skin, QStringLiteral("skin_color_btn_2"));
  ASSERT_NE(colorButton, nullptr);
  const QRgb buttonColor = BkColor(colorButton);
  EXPECT_EQ(qAlpha(buttonColor), 0xFF) << "the layout gives each colour button its colour";

  struct Case {
    const char* button;
    QRgb color;
    const char* image;
    Ini ini;
  };
  const Case cases[] = {
      {"skin_image_btn_2", 0, "skins/carbon.png", Ini{"1", "skins/carbon.png", ""}},
      {"skin_color_btn_2", buttonColor, "", Ini{"2", "", ColorText(buttonColor)}},
      {"skin_reset", 0, "common/background.png", Ini{"0", "common/background.png", ""}},
      {"skin_image_btn_0", 0, "skins/ember.png", Ini{"1", "skins/ember.png", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QFile::remove(SkinIniPath());
    Click(skin, QString::fromLatin1(c.button));
    ExpectRoot(c.color, QString::fromLatin1(c.image));
    EXPECT_EQ(ReadIni(), c.ini);
  }
  // A colour is what the window shows, over the layout's gradient (a spot beside the panels).
  Click(skin, QStringLiteral("skin_color_btn_2"));
  const QImage shown = Root()->grab().toImage();
  EXPECT_EQ(shown.pixel(shown.width() - 8, shown.height() / 2), buttonColor);
  Click(skin, QStringLiteral("skin_image_btn_0"));
  // The image is drawn from the skin folder, after the layout's own rules.
  EXPECT_TRUE(Root()->styleSheet().contains(UiResources::ResolvePath("skins/ember.png")));
  EXPECT_TRUE(QFile::exists(UiResources::ResolvePath(QString::fromLatin1(kDefaultSkinImage))));
  EXPECT_TRUE(skin->isVisible()) << "a choice leaves the pop-up open for the next one";
}

TEST_F(SkinFrameTest, OwnImageIsBroadcastOnceAndACancelChangesNothing) {
  QString answer;
  QString filterAsked;
  QPointer<CSkinFrame> skin;
  bool stayedOpen = false;
  bool stepsAside = false;
  QWidget* dialogOwner = nullptr;
  OpenMain([&](QWidget* owner, const QString& filter) {
    filterAsked = filter;
    dialogOwner = owner;
    // The dialog takes the activation: the pop-up waits for the answer, out of the dialog's way.
    if (skin) {
      QEvent deactivate(QEvent::WindowDeactivate);
      QCoreApplication::sendEvent(skin, &deactivate);
    }
    stayedOpen = skin != nullptr;
    stepsAside = skin && !skin->isVisible();
    return answer;
  });
  std::vector<std::string> log;
  LogReceiver counter("own", &log);
  SkinChangeObserver().AddReceiver(&counter);
  skin = OpenSkin();
  ASSERT_NE(skin, nullptr);

  Click(skin, QStringLiteral("skin_color_btn_1"));
  const QString sheet = Root()->styleSheet();
  const std::optional<Ini> colorIni = ReadIni();
  log.clear();
  Click(skin, QStringLiteral("skin_Custom"));
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(stepsAside);
  EXPECT_EQ(dialogOwner, window_.get());
  EXPECT_TRUE(skin && skin->isVisible()) << "back after a cancel";
  EXPECT_TRUE(filterAsked.contains(QLatin1String("(*.png)")));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Root()->styleSheet(), sheet);
  EXPECT_EQ(ReadIni(), colorIni) << "a cancel stores nothing";

  answer = home_.filePath(QStringLiteral("my \"own\" picture.png"));
  Click(skin, QStringLiteral("skin_Custom"));
  EXPECT_EQ(log, std::vector<std::string>{"own:" + answer.toStdString()});
  ExpectRoot(0, answer);
  EXPECT_EQ(ReadIni(), (Ini{"1", answer, ""}));
  EXPECT_TRUE(skin && skin->isVisible());
}

// An own image is read off the interface thread and only from a regular file of bounded size: a
// FIFO named like a picture, a folder or a huge file never freezes the window (not when chosen,
// not when it paints again), and a good picture is drawn from memory.
TEST_F(SkinFrameTest, AnOwnImageThatIsNoPictureFileNeverFreezesTheWindow) {
  const QString fifo = home_.filePath(QStringLiteral("trap.png"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = home_.filePath(QStringLiteral("folder.png"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString huge = home_.filePath(QStringLiteral("huge.png"));
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kMaxImageFileBytes + 1));
  }
  const QString text = home_.filePath(QStringLiteral("text.png"));
  {
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
  }
  const QString good = home_.filePath(QStringLiteral("good.png"));
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(qRgb(0x12, 0x9a, 0x56));
  ASSERT_TRUE(picture.save(good));

  QElapsedTimer clock;
  clock.start();
  for (const QString& path : {fifo, folder, huge, text}) {
    EXPECT_TRUE(ReadImageFile(path).isNull()) << path.toStdString();
  }
  EXPECT_EQ(ReadImageFile(good).pixel(0, 0), qRgb(0x12, 0x9a, 0x56));
  EXPECT_LT(clock.elapsed(), 5000);

  QString answer;
  OpenMain([&answer](QWidget*, const QString&) { return answer; });
  window_->show();
  for (const QString& path : {fifo, huge}) {
    SCOPED_TRACE(path.toStdString());
    answer = path;
    clock.restart();
    Click(OpenSkin(), QStringLiteral("skin_Custom"));
    Root()->grab();  // a redraw
    QTest::qWait(300);
    Root()->grab();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(BkImage(Root()), path);
  }
  answer = good;
  Click(OpenSkin(), QStringLiteral("skin_Custom"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage shown = Root()->grab().toImage();
        return shown.pixel(shown.width() - 8, shown.height() / 2) == qRgb(0x12, 0x9a, 0x56);
      },
      5000));
  // The style sheet never names the file: nothing reads it again at a redraw.
  EXPECT_FALSE(Root()->styleSheet().contains(good));

  // After a restart, the FIFO chosen last is still harmless.
  answer = fifo;
  Click(OpenSkin(), QStringLiteral("skin_Custom"));
  window_.reset();
  clock.restart();
  OpenMain([&answer](QWidget*, const QString&) { return answer; });
  window_->show();
  Root()->grab();
  QTest::qWait(300);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(BkImage(Root()), fifo);
}

// A restart brings the last choice back exactly; what cannot be shown any more (an own image
// deleted since, a damaged file) leaves the layout's background.
TEST_F(SkinFrameTest, ARestartComesBackWithTheLastChoice) {
  const QString own = home_.filePath(QStringLiteral("own.png"));
  QImage(4, 4, QImage::Format_RGB32).save(own);
  const QString gone = home_.filePath(QStringLiteral("gone.png"));
  QImage(4, 4, QImage::Format_RGB32).save(gone);
  QString answer;
  OpenMain([&answer](QWidget*, const QString&) { return answer; });
  const QString layoutSheet = layoutSheet_;
  const QRgb color3 = BkColor(FindControl(OpenSkin(), QStringLiteral("skin_color_btn_3")));
  const struct {
    const char* click;     // a button of the pop-up, or "" for main.ini as written below
    const char* ownImage;  // the file dialog's answer for "skin_Custom"
    const char* iniText;   // main.ini written by hand when not empty
    QRgb color;            // after the restart
    QString image;
  } cases[] = {
      {"skin_image_btn_1", "", "", 0, QStringLiteral("skins/midnight.png")},
      {"skin_color_btn_3", "", "", color3, QString()},
      {"skin_Custom", "own.png", "", 0, own},
      {"skin_reset", "", "", 0, QStringLiteral("common/background.png")},
      {"skin_Custom", "gone.png", "", 0, QString()},
      {"", "", "[SKINIMAGE]\nFLAGS=2\nCOLOR=#nonsense\n", 0, QString()},
      {"", "", "[SKINIMAGE]\nFLAGS=7\nIMAGE=skins/ember.png\n", 0, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.click) + c.ownImage + c.iniText);
    if (*c.click) {
      answer = home_.filePath(QString::fromLatin1(c.ownImage));
      Click(OpenSkin(), QString::fromLatin1(c.click));
    } else {
      QFile file(SkinIniPath());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.iniText);
    }
    const std::optional<Ini> written = ReadIni();
    if (QString::fromLatin1(c.ownImage) == QLatin1String("gone.png")) QFile::remove(gone);

    window_.reset();
    EXPECT_TRUE(SkinChangeObserver().Receivers().empty()) << "the closed window left the observer";
    OpenMain([&answer](QWidget*, const QString&) { return answer; });
    EXPECT_EQ(BkColor(Root()), c.color);
    EXPECT_EQ(BkImage(Root()), c.image);
    if (c.color == 0 && c.image.isEmpty()) {
      EXPECT_EQ(Root()->styleSheet(), layoutSheet);
    }
    EXPECT_EQ(ReadIni(), written) << "reading keeps the file as it was";
  }
  // The new window is the observer's receiver now.
  SkinChangeObserver().Broadcast({kSkinColor, 0xFF102030, std::string()});
  EXPECT_EQ(BkColor(Root()), 0xFF102030u);
}

// On a large screen the pop-up's controls grow with it: fixed sizes, previews and text, each
// from its size at 100, so that placing it again does not compound.
TEST_F(SkinFrameTest, ControlsScaleWithTheScreenWithoutCompounding) {
  OpenMain();
  CSkinFrame plain(nullptr, nullptr);
  ASSERT_TRUE(plain.CreateSkin(100));
  CSkinFrame large(nullptr, nullptr);
  ASSERT_TRUE(large.CreateSkin(150));
  const QString names[] = {QStringLiteral("skin_image_btn_0"), QStringLiteral("skin_Custom")};
  for (const QString& name : names) {
    auto* base = FindControlAs<QAbstractButton>(&plain, name);
    auto* scaled = FindControlAs<QAbstractButton>(&large, name);
    ASSERT_TRUE(base && scaled) << name.toStdString();
    if (base->maximumWidth() < QWIDGETSIZE_MAX) {
      EXPECT_EQ(scaled->maximumSize(), base->maximumSize() * 3 / 2) << name.toStdString();
    }
    // Previews are drawn again inside the scaled frame, so they may differ by the border.
    EXPECT_NEAR(scaled->iconSize().width(), base->iconSize().width() * 1.5, 5)
        << name.toStdString();
    EXPECT_DOUBLE_EQ(scaled->font().pointSizeF(), base->font().pointSizeF() * 1.5)
        << name.toStdString();
  }
  large.SetDpi(200);
  large.SetDpi(100);
  auto* back = FindControlAs<QAbstractButton>(&large, names[0]);
  auto* base = FindControlAs<QAbstractButton>(&plain, names[0]);
  EXPECT_EQ(back->maximumSize(), base->maximumSize());
  EXPECT_DOUBLE_EQ(back->font().pointSizeF(), base->font().pointSizeF());
}

}  // namespace
}  // namespace qv::ui
