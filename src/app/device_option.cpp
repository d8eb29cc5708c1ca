/*
 * Runs one entry of the device list: it binds to a device object, picks its images, name and glyph
 * from a type code and role, and turns left clicks anywhere on the frame into clicks on its face
 * button, whose selection shows a bound page. All device work runs from single-shot timers kept
 * per id. OnTimer sends each firing to its step, and each step rearms itself only while its work
 * goes on. The connect step waits for a receiver link, reads the device, emits Connected and
 * starts the poll, power and link-watch timers. Calls from other threads are posted to the entry's
 * thread before any timer is touched.
 */
#include "app/device_option.h"

#include <QAbstractButton>
#include <QFile>
#include <QMetaObject>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>

#include "devices/usb_device.h"
#include "platform/trace.h"
#include "transport/device_scanner.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/notify_adapter.h"
#include "ui/ui_resources.h"

namespace {

// Each image path is this folder, a family word and a fixed suffix, for example
// "common/device_ico/ms_device_normal.png".
constexpr char kImageFolder[] = "common/device_ico/";

// Interface thread only (see SetLinkPeriodsForTest).
int connectRetryMs = CDeviceOptionUI::kConnectRetryMs;
// These three periods start at the class defaults and change only through SetLinkPeriodsForTest.
int linkWatchAfterConnectMs = CDeviceOptionUI::kLinkWatchAfterConnectMs;
int linkWatchPeriodMs = CDeviceOptionUI::kLinkWatchPeriodMs;

// The word picks the image set, and the name text id goes to the face's tooltip and the name
// label.
struct FamilyIcon {
  const char* word;
  const char* nameTextId;
  // The face's symbol where the skin has no images; nullptr keeps the layout's.
  const char* glyph = nullptr;
};

// The family word and name text of a type code and role; nullptr word: keep the icons.
FamilyIcon FamilyOf(uint32_t typeCode, uint32_t role) {
  // Type code 3 depends on the role: any role other than 0 or 1 gives a null word, so SetTypeCode
  // stores the code but keeps the previous images and texts. Codes 4 and 7 share one family, and
  // every unlisted code falls to the "unknow" family.
  switch (typeCode) {
    case 1:
      return {"kb", "kb_device_name_text"};
    case 2:
      return {"ms", "ms_device_name_text"};
    case 3:
      if (role == 0) return {"hard_mp", "hard_mp_device_name_text", "\u25AD"};
      if (role == 1) return {"soft_mp", "soft_mp_device_name_text", "\u25AD"};
      return {nullptr, nullptr};
    case 4:
    case 7:
      return {"hd", "hd_device_name_text"};
    case 5:
      return {"hub", "hub_device_name_text"};
    default:
      return {"unknow", "unknow_device_name_text"};
  }
}

// RefreshImages reads these by index, so the order must hold: 0 synchro selected, 1 synchro
// normal, 2 selected, 3 normal.
CDeviceOptionUI::ImageNames ImagesOf(const QString& word) {
  const QString base = QLatin1String(kImageFolder) + word;
  return {base + QStringLiteral("_device_synchro_selected.png"),
          base + QStringLiteral("_device_synchro_normal.png"),
          base + QStringLiteral("_device_selected.png"),
          base + QStringLiteral("_device_normal.png")};
}

// The option's images; the look comes from them only when the skin has them.
void SetFaceImages(QAbstractButton* face, const QString& normal, const QString& selected) {
  // The properties are set even when the files are missing.
  face->setProperty("normalimage", normal);
  face->setProperty("selectedimage", selected);
  face->setProperty("disabledimage", normal);
  const QString normalPath = qv::ui::UiResources::ResolvePath(normal);
  const QString selectedPath = qv::ui::UiResources::ResolvePath(selected);
  // The style sheet applies only when both files resolve to existing paths; otherwise the face
  // keeps its text, including any glyph set by SetTypeCode.
  if (!QFile::exists(normalPath) || !QFile::exists(selectedPath)) return;
  // The pictures carry the family's glyph: the layout's stand-in glyph would cover them.
  face->setText(QString());
  // The selector uses the face's object name, and the checked state takes the selected image.
  face->setStyleSheet(QStringLiteral("#%1 { border-image: url(\"%2\"); }"
                                     "#%1:checked { border-image: url(\"%3\"); }")
                          .arg(face->objectName(), normalPath, selectedPath));
}

}  // namespace

// A value of zero or less restores that period's default, so SetLinkPeriodsForTest(0, 50, -1)
// changes only the after-connect delay, to 50 ms.
void CDeviceOptionUI::SetLinkPeriodsForTest(int connectRetry, int afterConnect, int watch) {
  connectRetryMs = connectRetry > 0 ? connectRetry : kConnectRetryMs;
  linkWatchAfterConnectMs = afterConnect > 0 ? afterConnect : kLinkWatchAfterConnectMs;
  linkWatchPeriodMs = watch > 0 ? watch : kLinkWatchPeriodMs;
}

// The entry shows the "unknow" family's images until SetTypeCode finds a known family.
CDeviceOptionUI::CDeviceOptionUI(QWidget* parent) : QFrame(parent) {
  images_ = ImagesOf(QStringLiteral("unknow"));
  setCursor(Qt::PointingHandCursor);
}

// Accepting the left press keeps it from reaching the parent, and the matching release then comes
// to this frame.
void CDeviceOptionUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

// A release outside the frame, or with a missing or disabled face, leaves the face unclicked, so
// dragging off the entry cancels the click.
void CDeviceOptionUI::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractButton* face = Face();
  if (event->button() != Qt::LeftButton || !face || !face->isEnabled() ||
      !rect().contains(event->position().toPoint())) {
    QFrame::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  face->click();
}

// The device is unlinked only while it still points at this entry, so an entry that has since
// taken the device keeps it.
CDeviceOptionUI::~CDeviceOptionUI() {
  if (device_ && device_->GetListEntry() == this) device_->SetListEntry(nullptr);
}

// The old device is unlinked under the same check before the new one is bound.
void CDeviceOptionUI::SetDevice(qv::CKestravaUSBDevice* device, QWidget* preview) {
  if (device_ && device_->GetListEntry() == this) device_->SetListEntry(nullptr);
  device_ = device;
  preview_ = preview;
  if (device_) device_->SetListEntry(this);
}

// A non-negative kindIndex_ wins. Otherwise the row is looked up each call from the device's
// interface with the primary role, and with no device the stored value is returned as it is.
int CDeviceOptionUI::KindIndex() const {
  if (kindIndex_ >= 0 || !device_) return kindIndex_;
  const qv::SupportedInterface& row = device_->GetInterface();
  return qv::FindKindRow(row.VendorId, row.ProductId, row.TypeCode, qv::kRolePrimary);
}

// The control is found once and wired to OnFaceToggled once. When it is not found, the search
// repeats on the next call. const_cast is needed because the wiring happens inside a const getter.
QAbstractButton* CDeviceOptionUI::Face() const {
  if (!face_) {
    face_ = qv::ui::FindControlAs<QAbstractButton>(this, QStringLiteral("device_select"));
    if (face_) {
      face_->setCheckable(true);
      auto* self = const_cast<CDeviceOptionUI*>(this);
      connect(face_, &QAbstractButton::toggled, self,
              [self](bool selected) { self->OnFaceToggled(selected); });
    }
  }
  return face_;
}

// Found lazily like Face, but nothing is connected to its toggling.
QAbstractButton* CDeviceOptionUI::SynchroFace() const {
  if (!synchroFace_) {
    synchroFace_ =
        qv::ui::FindControlAs<QAbstractButton>(this, QStringLiteral("synchro_device_select"));
    if (synchroFace_) synchroFace_->setCheckable(true);
  }
  return synchroFace_;
}

void CDeviceOptionUI::SetGroup(const QString& group) {
  qv::ui::SetGroup(Face(), group);
}

// OnFaceToggled reads the fields, and the face properties mirror the same binding.
void CDeviceOptionUI::SetPageBinding(const QString& containerName, int index) {
  boundName_ = containerName;
  boundIndex_ = index;
  if (QAbstractButton* face = Face()) {
    face->setProperty("bindtabname", containerName);
    face->setProperty("bindtabindex", index);
  }
}

void CDeviceOptionUI::OnFaceToggled(bool selected) {
  // The option's tab binding: selecting it shows the bound page.
  if (!selected || boundIndex_ < 0 || boundName_.isEmpty()) return;
  // The bound container is searched by name in the top-level window on each selection.
  qv::ui::SelectItem(qv::ui::FindControl(window(), boundName_), boundIndex_);
}

// A negative index keeps the previous power index.
void CDeviceOptionUI::SetPowerContainer(const QString& name, int index) {
  powerName_ = name;
  if (index >= 0) powerIndex_ = index;
}

void CDeviceOptionUI::SetTypeCode(uint32_t typeCode, uint32_t role) {
  typeCode_ = typeCode;
  role_ = role;
  const FamilyIcon family = FamilyOf(typeCode, role);
  if (!family.word) return;
  images_ = ImagesOf(QString::fromLatin1(family.word));
  const QString nameId = QString::fromLatin1(family.nameTextId);
  if (QAbstractButton* face = Face()) {
    qv::ui::SetToolTipId(face, nameId);
    // Only the type-3 families carry a glyph. RefreshImages then clears it again when both images
    // exist.
    if (family.glyph) face->setText(QString::fromUtf8(family.glyph));
  }
  qv::ui::SetTextId(qv::ui::FindControl(this, QStringLiteral("device_select_name")), nameId);
  RefreshImages();
}

void CDeviceOptionUI::SetShownName(const QString& name) {
  qv::ui::SetPlainText(qv::ui::FindControl(this, QStringLiteral("device_select_model")), name);
}

void CDeviceOptionUI::ShowLinkKind() {
  QWidget* link = qv::ui::FindControl(this, QStringLiteral("device_select_link"));
  if (!device_) {
    qv::ui::SetPlainText(link, QString());
    return;
  }
  qv::ui::SetTextId(
      link, device_->IsWireless() ? QStringLiteral("receiver_text") : QStringLiteral("cable_text"));
}

bool CDeviceOptionUI::IsSelected() const {
  return qv::ui::IsSelected(Face());
}

void CDeviceOptionUI::Select(bool selected) {
  qv::ui::SetSelected(Face(), selected);
}

bool CDeviceOptionUI::IsSynchroSelected() const {
  return qv::ui::IsSelected(SynchroFace());
}

// Both synchro calls refresh the images because the synchro state picks which image pair the face
// shows.
void CDeviceOptionUI::SelectSynchro(bool selected) {
  qv::ui::SetSelected(SynchroFace(), selected);
  RefreshImages();
}

void CDeviceOptionUI::ShowSynchro(bool shown) {
  qv::ui::SetVisible(SynchroFace(), shown);
  RefreshImages();
}

void CDeviceOptionUI::RefreshImages() {
  QAbstractButton* face = Face();
  if (!face) return;
  if (IsSynchroSelected()) {
    SetFaceImages(face, images_[1], images_[0]);
  } else {
    SetFaceImages(face, images_[3], images_[2]);
  }
}

void CDeviceOptionUI::Activate() {
  qv::ui::SendNotify(this, QStringLiteral("selectchanged"));
}

// visible_ records the last requested visibility, whatever the parents show. OnConnect and
// OnLinkWatch read it to decide whether to report the link state.
void CDeviceOptionUI::setVisible(bool visible) {
  visible_ = visible;
  QFrame::setVisible(visible);
}

bool CDeviceOptionUI::IsTimerActive(int id) const {
  const QTimer* timer = timers_.value(id);
  return timer && timer->isActive();
}

// Gives -1 when the timer is missing or stopped.
int CDeviceOptionUI::TimerInterval(int id) const {
  return IsTimerActive(id) ? timers_.value(id)->interval() : -1;
}

// The first start of an id creates its single-shot timer inside timers_. Starting a running timer
// restarts it with the new period.
void CDeviceOptionUI::StartTimer(int id, int periodMs) {
  QTimer*& timer = timers_[id];
  if (!timer) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  timer->start(periodMs);
}

void CDeviceOptionUI::KillTimer(int id) {
  if (QTimer* timer = timers_.value(id)) timer->stop();
}

// Calls from another thread are queued to the entry's thread, so the timer is only touched there.
void CDeviceOptionUI::StartDeviceTimer(int id, int periodMs) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, id, periodMs] { StartDeviceTimer(id, periodMs); }, Qt::QueuedConnection);
    return;
  }
  StartTimer(id, periodMs);
}

void CDeviceOptionUI::StartConnectTimer() {
  StartDeviceTimer(kTimerConnect, kConnectDelayMs);
}

// Queued the same way from other threads. Nothing is started while there is no device or its link
// is closed.
void CDeviceOptionUI::RestartLinkWatch(int delayMs) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, delayMs] { RestartLinkWatch(delayMs); }, Qt::QueuedConnection);
    return;
  }
  if (!device_ || !device_->Link.Open) return;
  StartTimer(kTimerLinkWatch, delayMs);
}

// Nothing repeats by itself: each step decides whether to rearm. With no device bound, a firing is
// dropped.
void CDeviceOptionUI::OnTimer(int id) {
  KillTimer(id);
  if (!device_) return;
  switch (id) {
    case kTimerPoll:
      OnPoll();
      break;
    case kTimerConnect:
      OnConnect();
      break;
    case qv::kEntryTimerResync:
      device_->Resync();
      break;
    case qv::kEntryTimerReserved1:
      device_->Reserved15();
      break;
    case qv::kEntryTimerReserved2:
      device_->Reserved16();
      break;
    case kTimerPower:
      OnPower();
      break;
    case kTimerLinkWatch:
      OnLinkWatch();
      break;
    default:
      break;
  }
}

// Refreshes the link label, then sends the kind row and the linked flag (0 or 1) to the main
// window when it has one. The callers run with a device bound.
void CDeviceOptionUI::SendLink(int linked) {
  ShowLinkKind();
  qv::MessageSink* sink = device_->GetMainWindow();
  if (sink) sink->Send(qv::UWM_DEVICE_LINK, static_cast<uintptr_t>(KindIndex()), linked);
}

// A receiver whose link is open but not linked counts a failure, wrapping at kLinkFailureWrap. It
// reports "not linked" only while the entry is shown and retries after connectRetryMs. A cable
// device skips this branch and never sends a link message.
void CDeviceOptionUI::OnConnect() {
  const bool onReceiver = device_->IsWireless();
  if (onReceiver && device_->Link.Open && !device_->IsWirelessLinked()) {
    linkFailures_ = (linkFailures_ + 1) % kLinkFailureWrap;
    if (visible_) SendLink(0);
    StartTimer(kTimerConnect, connectRetryMs);
    return;
  }
  if (onReceiver) SendLink(1);
  ShowLinkKind();
  // Connected is emitted only after ReadAll returns.
  device_->ReadAll();
  linkFailures_ = 0;
  Q_EMIT Connected();
  polling_ = true;
  // The first frame a frame's pause after the read, as every later one after its frame.
  StartTimer(kTimerPoll, static_cast<int>(qv::kFramePause.count()));
  // The first power read follows after kPowerFirstMs, and OnPower keeps later reads at
  // kPowerPeriodMs.
  if (device_->ReportsPower() && device_->Link.Open) StartTimer(kTimerPower, kPowerFirstMs);
  if (onReceiver) RestartLinkWatch(linkWatchAfterConnectMs);
}

void CDeviceOptionUI::OnPoll() {
  // Called for its side effect: it finds and wires the face if that has not happened yet.
  Face();
  // Frames go out from the device's frame thread at the device's cadence while it is
  // host-driven; the poll serves the screen alone, at the display's rate, and rests while
  // nothing shows the lights.
  const bool stream = device_->IsHostDriven();
  if (stream && device_->Link.Open) device_->StartFrameThread();
  device_->RefreshLightPreview(qv::SteadyClock::now());
  // The preview repaints only for the selected entry, and only when the change callback is set and
  // reports a change.
  if (preview_ && IsSelected() && previewChanged_ && previewChanged_()) preview_->update();
  // With the link closed, polling_ drops, and WakePoll stays idle until a later connect sets it
  // again.
  if (!device_->Link.Open) {
    polling_ = false;
    return;
  }
  // A still effect's preview rests once shown; a changed light wakes it (WakePoll). The
  // streamed one is followed: the frame thread moves the lights without telling.
  if (device_->IsPreviewShown() &&
      (stream || !device_->EffectIsStill() || device_->PreviewStale())) {
    StartTimer(kTimerPoll, static_cast<int>(qv::kPreviewPeriod.count()));
  }
}

void CDeviceOptionUI::WakePoll() {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { WakePoll(); }, Qt::QueuedConnection);
    return;
  }
  // The poll runs on the next event-loop pass only while polling goes on and no poll is already
  // pending.
  if (!polling_ || !device_ || !device_->Link.Open || IsTimerActive(kTimerPoll)) return;
  StartTimer(kTimerPoll, 0);
}

// The read repeats only while the device still reports power.
void CDeviceOptionUI::OnPower() {
  device_->ReadPowerStatus();
  if (device_->ReportsPower()) StartTimer(kTimerPower, kPowerPeriodMs);
}

// On a receiver, a link that returns while the entry is hidden goes straight to the connect step,
// which restarts this watch. A link lost while shown is reported once per period. Every other
// receiver case rearms the watch. A cable device with an open link only traces, and the watch
// stops.
void CDeviceOptionUI::OnLinkWatch() {
  const bool onReceiver = device_->IsWireless();
  if (onReceiver) {
    if (device_->IsWirelessLinked()) {
      if (!visible_) {
        qv::TraceText("2.4gcesvdfherhue  12312423 123342341");
        // The mouse may have been changed while out of reach (its buttons switch DPI stages
        // and slots): the connect step shows the entry, reads it all again and reads the
        // power; it also restarts this watch.
        StartTimer(kTimerConnect, 0);
        return;
      }
    } else if (visible_) {
      SendLink(0);
      qv::TraceText("2.4gcesvdfherhue");
    }
    StartTimer(kTimerLinkWatch, linkWatchPeriodMs);
  } else if (device_->Link.Open) {
    qv::TraceText("2.4gcesvdfherhue  12312423");
  }
}
