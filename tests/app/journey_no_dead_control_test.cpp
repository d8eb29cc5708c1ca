// No control is dead: every screen of the running window (each device's page and function
// pages, the settings window, the skin window, the about window, the colour dialog), with the
// four simulated devices attached, is searched for enabled, visible controls, and each is driven
// as a user drives it (a click, a key on a slider or a combo, typing into an edit). Something
// observable must follow: another control changes (on screen), a window, message, file dialog or
// colour dialog opens, a file under the user's folders is written, a device is sent a command,
// or the desktop is told a setting. A control that does nothing must be disabled or hidden with
// a reason, or listed below with one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <map>
#include <set>

#include "app/aux_windows.h"
#include "devices/hs6533_device.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "devices/mousepad_device.h"
#include "lighting/ui/color_select_wnd.h"
#include "main_wnd_fixture.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

// Controls that do nothing observable here, each with its reason; a name ending in "_" stands
// for every control of that prefix.
const std::map<QString, const char*> kExemptions = {
    {QStringLiteral("light_"), "a light takes a colour in the per-light effect only"},
    {QStringLiteral("mouse_logo"), "a light takes a colour in the per-light effect only"},
    {QStringLiteral("device_profile_name_edit"), "the name typed is taken by the rename button"},
    {QStringLiteral("macro_edit_macroname"), "the name typed is taken by the rename button"},
    {QStringLiteral("macro_check_time"), "how the next recording keeps its delays"},
    {QStringLiteral("macro_fixed_time_edit"), "how the next recording keeps its delays"},
    {QStringLiteral("mouse_x_left_edit"), "the distance the pointer-move buttons insert"},
    {QStringLiteral("mouse_x_right_edit"), "the distance the pointer-move buttons insert"},
    {QStringLiteral("mouse_y_up_edit"), "the distance the pointer-move buttons insert"},
    {QStringLiteral("mouse_y_down_edit"), "the distance the pointer-move buttons insert"},
    {QStringLiteral("6533_MicIn_option"), "mutes the headset's microphone in its sound card"},
    {QStringLiteral("magic_enable_option"),
     "switches the voice changer in the headset's sound card"},
    {QStringLiteral("color_show_btn"), "the swatch of the chosen colour"},
    {QStringLiteral("collect_color_option_"),
     "picks the favourite slot the next colour goes to, which nothing marks yet"},
};

// The exemption of a control, if any.
const char* ExemptionOf(const QString& name) {
  for (const auto& [key, reason] : kExemptions) {
    if (key.endsWith(QLatin1Char('_')) ? name.startsWith(key) : name == key) return reason;
  }
  return nullptr;
}

// A recording desktop that takes every setting, so that the pointer and repeat controls act.
class TakingDesktop : public DesktopBackend {
 public:
  explicit TakingDesktop(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {}
  std::string Name() const override { return "taking"; }
  bool Supports(DesktopSetting) const override { return true; }
  bool Apply(const DesktopChange&) override {
    ++*count_;
    return true;
  }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

// What a user can see or what leaves the program.
struct Observed {
  std::map<quintptr, QString> widgets;
  std::map<QString, QString> files;
  size_t requests = 0;
  int events = 0;
};

class JourneyNoDeadControl : public SimulatedWindowFixture {
 protected:
  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    SetMessageHandlerForTest([this](const MessageRequest&) {
      ++events_;
      return 0;  // every question is answered "no"
    });
  }
  void TearDown() override {
    window_.reset();
    SetMessageHandlerForTest(nullptr);
    SimulatedWindowFixture::TearDown();
  }

  CMainWnd::Options Options() {
    CMainWnd::Options options = UsualOptions();
    options.openFile = [this](QWidget*, const QString&) {
      ++events_;
      return QString();
    };
    options.saveFile = options.openFile;
    options.pickColor = [this](QRgb, QRgb*, bool*) {
      ++events_;
      return 0;
    };
    options.startProgram = [this](const QString&, const QStringList&, const QString&) {
      ++events_;
    };
    options.quit = [this] { ++events_; };
    options.scriptedInput = true;
    options.desktopBackend = [count = desktopChanges_] {
      return std::make_unique<TakingDesktop>(count);
    };
    return options;
  }

  static QString StateOf(QWidget* w) {
    QString s = QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(w->isVisible())
                    .arg(w->isEnabled())
                    .arg(w->toolTip(), w->styleSheet())
                    .arg(static_cast<int>(w->windowState()));
    // The ring around the key being edited is painted, and named by this property.
    s += QStringLiteral("|r%1").arg(w->property("edited").toBool());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      s += QStringLiteral("|b%1%2").arg(b->isChecked()).arg(b->text());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      s += QStringLiteral("|l") + l->text();
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
      s += QStringLiteral("|s%1").arg(sl->value());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      s += QStringLiteral("|c%1/%2").arg(c->currentIndex()).arg(c->count());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      s += QStringLiteral("|e") + e->text();
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
      s += QStringLiteral("|t") + t->toPlainText();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      s += QStringLiteral("|p") + p->toPlainText();
    } else if (auto* st = qobject_cast<QStackedWidget*>(w)) {
      s += QStringLiteral("|k%1").arg(st->currentIndex());
    } else if (auto* tab = qobject_cast<QTabWidget*>(w)) {
      s += QStringLiteral("|k%1").arg(tab->currentIndex());
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      s += QStringLiteral("|r%1/%2").arg(list->currentRow()).arg(list->count());
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
      s += QStringLiteral("|g%1").arg(bar->value());
    }
    return s;
  }

  Observed Observe(QWidget* driven) {
    Observed o;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMenu*>(top) && !top->isVisible()) continue;
      QList<QWidget*> all = top->findChildren<QWidget*>();
      all.prepend(top);
      for (QWidget* w : all) {
        // The driven control's own value is not an effect of it; a button that names its new
        // state is.
        if (driven && w == driven) {
          auto* b = qobject_cast<QAbstractButton*>(w);
          o.widgets[reinterpret_cast<quintptr>(w)] = b ? b->text() : QString();
          continue;
        }
        if (driven && driven->isAncestorOf(w)) continue;
        if (!w->isVisible() && w != top) continue;
        o.widgets[reinterpret_cast<quintptr>(w)] = StateOf(w);
      }
    }
    QDirIterator files(home_.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QFileInfo info(files.next());
      o.files[info.filePath()] =
          QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    for (const sim::SimFirmware* firmware : Firmwares()) {
      for (const auto& p : firmware->Packets()) {
        // The light stream and the battery read run by themselves.
        if (p.direction == sim::PacketDirection::kRequest &&
            p.packet.Command() != kCmdStreamColors && p.packet.Command() != kCmdReadStatus) {
          ++o.requests;
        }
      }
    }
    o.events = events_ + *desktopChanges_;
    return o;
  }

  // What changed between two observations, for the report; empty when nothing did.
  // Controls that change by themselves (battery levels, light previews) are left out, and so
  // are device commands while the devices are sent some unasked.
  QString Difference(const Observed& a, const Observed& b) const {
    if (b.events != a.events) return QStringLiteral("a window, dialog or desktop setting");
    if (!noisyWire_ && b.requests != a.requests) return QStringLiteral("a command to a device");
    if (b.files != a.files) return QStringLiteral("a file");
    for (const auto& [w, state] : b.widgets) {
      if (noisy_.count(w)) continue;
      const auto it = a.widgets.find(w);
      if (it == a.widgets.end() || it->second != state) return QStringLiteral("the screen");
    }
    for (const auto& [w, state] : a.widgets) {
      if (!noisy_.count(w) && !b.widgets.count(w)) return QStringLiteral("the screen");
    }
    return QString();
  }
  // What changes on the screen while nobody acts.
  void LearnNoise() {
    const Observed a = Observe(nullptr);
    QTest::qWait(400);
    const Observed b = Observe(nullptr);
    noisy_.clear();
    for (const auto& [w, state] : b.widgets) {
      const auto it = a.widgets.find(w);
      if (it == a.widgets.end() || it->second != state) noisy_.insert(w);
    }
    noisyWire_ = b.requests != a.requests;
  }

  std::vector<const sim::SimFirmware*> Firmwares() const {
    return {keyboardFirmware_.get(), mouse_->SharedFirmware().get(), pad_->SharedFirmware().get(),
            headsetFirmware_.get()};
  }

  static bool Interactive(QWidget* w) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) return false;
    // The parts of composite controls (a combo's list, a slider's buttons) are not controls.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
      if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p)) return false;
    }
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QListWidget*>(w);
  }

  // Drives `w` as a user does.
  static void Drive(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
      s->setFocus();
      QTest::keyClick(s, s->value() < s->maximum() ? Qt::Key_PageUp : Qt::Key_PageDown);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      c->setFocus();
      QTest::keyClick(c, c->currentIndex() + 1 < c->count() ? Qt::Key_Down : Qt::Key_Up);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
      spin->setFocus();
      QTest::keyClick(spin, Qt::Key_Up);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      if (list->count() == 0) return;
      QListWidgetItem* item = list->item(list->currentRow() == 0 && list->count() > 1 ? 1 : 0);
      list->scrollToItem(item);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    } else {
      QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, 4));
      w->setFocus();
      QTest::keySequence(w, QKeySequence::SelectAll);
      QTest::keyClicks(w, QStringLiteral("7"));
      QTest::keyClick(w, Qt::Key_Return);
      w->clearFocus();
    }
  }

  // Closes whatever the last action opened on top (modal windows, menus), keeping `keep`.
  void CloseExtras(const std::set<QWidget*>& keep) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || keep.count(top)) continue;
      top->close();
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  // Sweeps the controls visible after `show`; `where` names the screen in the report.
  void Sweep(const QString& where, const std::function<void()>& show) {
    show();
    QCoreApplication::processEvents();
    LearnNoise();
    if (noisyWire_) qDebug() << where << "the devices are sent commands unasked";
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      for (QWidget* w : top->findChildren<QWidget*>()) {
        if (Interactive(w) && w->isVisible() && w->isEnabled() && !driven_.count(w)) {
          controls.emplace_back(w);
        }
      }
    }
    for (const QPointer<QWidget>& w : controls) {
      if (!w) continue;
      if (!w->isVisible()) {
        show();
        QCoreApplication::processEvents();
      }
      if (!w || !w->isVisible() || !w->isEnabled() || driven_.count(w)) continue;
      ++reached_[where];
      // Choosing what is already chosen is no action: the selected option of a group, the only
      // row of a list.
      if (auto* b = qobject_cast<QAbstractButton*>(w.data());
          b && b->isChecked() && (b->autoExclusive() || (b->group() && b->group()->exclusive()))) {
        continue;
      }
      if (auto* combo = qobject_cast<QComboBox*>(w.data()); combo && combo->count() < 2) continue;
      // The key being edited already (a row of the button list picks it too): picking it again
      // is no action, here or on the other tabs that show the same key.
      if (w->property("edited").toBool()) {
        driven_.insert(w);
        continue;
      }
      if (auto* list = qobject_cast<QListWidget*>(w.data());
          list && (list->count() == 0 || (list->count() == 1 && list->currentRow() == 0))) {
        continue;
      }
      driven_.insert(w);
      const QString name = w->objectName();
      std::set<QWidget*> keep;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) keep.insert(top);
      }
      QCoreApplication::processEvents();
      const Observed before = Observe(w);
      // A modal window or menu that the control opens is counted and closed, so that the sweep
      // goes on.
      bool modal = false;
      QTimer closer;
      closer.setInterval(50);
      QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
          modal = true;
          m->close();
        }
        if (QWidget* popup = QApplication::activePopupWidget()) {
          modal = true;
          popup->close();
        }
      });
      closer.start();
      // Typing needs the keyboard focus, which only an active window hands out.
      w->window()->activateWindow();
      if (!QTest::qWaitForWindowActive(w->window(), 200)) qDebug() << "not active" << name;
      Drive(w);
      // Some effects come later (the profile switch runs 400 ms after the choice).
      const int bound = qobject_cast<QComboBox*>(w.data()) ? 800 : 200;
      QString effect;
      for (int waited = 0; effect.isEmpty() && waited < bound; waited += 50) {
        QTest::qWait(50);
        window_->DesktopSettings().WaitIdle(std::chrono::milliseconds(kWaitMs));
        effect = modal ? QStringLiteral("a modal window") : Difference(before, Observe(w));
      }
      closer.stop();
      if (effect.isEmpty()) {
        if (!ExemptionOf(name)) dead_ << QStringLiteral("%1: %2").arg(where, name);
      }
      CloseExtras(keep);
      if (!window_->isVisible() || window_->isMinimized() || window_->isMaximized()) {
        window_->showNormal();
      }
      QCoreApplication::processEvents();
    }
  }

  std::shared_ptr<std::atomic<int>> desktopChanges_ = std::make_shared<std::atomic<int>>(0);
  int events_ = 0;
  std::set<QWidget*> driven_;
  std::set<quintptr> noisy_;
  bool noisyWire_ = false;
  std::map<QString, int> reached_;  // controls driven, by screen
  QStringList dead_;
  std::shared_ptr<sim::KeyboardFirmware> keyboardFirmware_ =
      std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::HeadsetFirmware> headsetFirmware_ = std::make_shared<sim::HeadsetFirmware>();
  std::shared_ptr<sim::SimKeyboard> keyboard_ =
      std::make_shared<sim::SimKeyboard>(keyboardFirmware_, sim::kKeyboardProductId);
  std::shared_ptr<sim::SimMouse> mouse_ = std::make_shared<sim::SimMouse>();
  std::shared_ptr<sim::SimMousePad> pad_ = std::make_shared<sim::SimMousePad>();
  std::shared_ptr<sim::SimHeadset> headset_ = std::make_shared<sim::SimHeadset>(headsetFirmware_);
};

TEST_F(JourneyNoDeadControl, EveryEnabledControlOnEveryScreenDoesSomething) {
  CMainWnd& w = Start(Options());
  for (const auto& port :
       std::vector<std::shared_ptr<sim::SimPort>>{keyboard_, mouse_, pad_, headset_}) {
    backend_.Plug(port);
  }
  std::vector<CKestravaUSBDevice*> devices;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        devices = {DeviceOfClass<CKestravaKeyboardDevice>(), DeviceOfClass<CKestravaMouseDevice>(),
                   DeviceOfClass<CKestravaMousePadDevice>(),
                   DeviceOfClass<CKestravaHS6533Device>()};
        return std::all_of(devices.begin(), devices.end(), [&](CKestravaUSBDevice* d) {
          return d && w.IsEntryVisible(d) && !d->GetProfilePath().empty();
        });
      },
      kWaitMs));
  QTest::qWait(300);  // the settings reads that follow the connections

  // Each device's page and each of its function pages.
  // The keys tab first: the keys of the picture, shown on several tabs, pick the key to set.
  const char* tabs[] = {"key_Op_tab",        "macro_Op_tab", "system_Op_tab",     "cursor_Op_tab",
                        "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab", "deng_Op_tab"};
  for (CKestravaUSBDevice* device : devices) {
    QWidget* page = w.BlockOf(device)->page.data();
    for (const char* tab : tabs) {
      QWidget* option = FindControl(page, QString::fromLatin1(tab));
      const auto show = [&, device, option] {
        w.ShowEntry(device, true);
        QCoreApplication::processEvents();
        if (option && option->isVisible() && option->isEnabled()) {
          QTest::mouseClick(option, Qt::LeftButton, {}, option->rect().center());
        }
      };
      show();
      if (!option || !option->isVisible()) continue;
      Sweep(QString::fromStdString(device->GetKindName()) + QLatin1Char('/') + QLatin1String(tab),
            show);
    }
  }

  // The settings window and the skin window, as their buttons open them.
  Sweep(QStringLiteral("settings"), [&] {
    if (!w.SettingsWindow()) w.OpenSettings(true);
  });
  Sweep(QStringLiteral("skin"), [&] {
    if (!w.SkinWindow()) w.OpenSkin();
  });

  // The about window and the colour dialog, shown without their modal loops.
  {
    CAboutWnd about(&w, [this] { ++events_; });
    ASSERT_TRUE(about.CreateAbout());
    Sweep(QStringLiteral("about"), [&] { about.show(); });
  }
  {
    CColorSelectWnd palette(&w);
    ASSERT_TRUE(palette.CreatePalette());
    Sweep(QStringLiteral("colour"), [&] { palette.show(); });
  }

  // The sweep reached every screen's controls.
  for (const char* screen :
       {"keyboard/key_Op_tab", "keyboard/system_Op_tab", "mouse/system_Op_tab",
        "MousePad/deng_Op_tab", "HD/6533_voice_Op_tab", "settings", "skin", "about", "colour"}) {
    EXPECT_GT(reached_[QString::fromLatin1(screen)], 0) << screen;
  }
  EXPECT_TRUE(dead_.isEmpty()) << "controls that do nothing:\n"
                               << dead_.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace qv::ui
