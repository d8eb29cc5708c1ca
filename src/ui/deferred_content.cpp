#include "ui/deferred_content.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

#include "ui/notify_adapter.h"
#include "ui/ui_resources.h"

namespace qv::ui {

namespace {

bool deferring = true;

// The contents still waiting, so that a look-up that misses costs nothing once all are made.
std::vector<DeferredContent*>& WaitingList() {
  static std::vector<DeferredContent*> waiting;
  return waiting;
}

void Unlist(const DeferredContent* content) {
  auto& waiting = WaitingList();
  waiting.erase(std::remove(waiting.begin(), waiting.end(), content), waiting.end());
}

// The control names a layout gives, read from its file once.
const QSet<QString>& LayoutNames(const QString& layoutName) {
  static QHash<QString, QSet<QString>> cache;
  auto found = cache.constFind(layoutName);
  if (found != cache.constEnd()) return *found;
  QSet<QString> names;
  QFile file(UiResources::ResolvePath(layoutName));
  if (file.open(QIODevice::ReadOnly)) {
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"widget") continue;
      const QStringView name = xml.attributes().value(QLatin1String("name"));
      if (!name.isEmpty()) names.insert(name.toString());
    }
  }
  return *cache.insert(layoutName, names);
}

}  // namespace

QEvent::Type ContentMadeEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

DeferredContent::DeferredContent(QWidget* owner, QString layoutName, Build build)
    : QObject(owner), owner_(owner), layoutName_(std::move(layoutName)), build_(std::move(build)) {
  owner->installEventFilter(this);
  WaitingList().push_back(this);
}

DeferredContent::~DeferredContent() {
  Unlist(this);
}

void DeferredContent::Defer(QWidget* owner, const QString& layoutName, Build build) {
  if (!owner || !build) return;
  auto* content = new DeferredContent(owner, layoutName, std::move(build));
  if (!deferring) content->Make();
}

void DeferredContent::SetDeferring(bool defer) {
  deferring = defer;
}

DeferredContent* DeferredContent::Find(const QWidget* owner) {
  const auto& waiting = WaitingList();
  const auto found = std::find_if(waiting.begin(), waiting.end(),
                                  [owner](const DeferredContent* c) { return c->owner_ == owner; });
  return found == waiting.end() ? nullptr : *found;
}

void DeferredContent::Ensure(const QWidget* owner) {
  if (DeferredContent* content = Find(owner)) content->Make();
}

bool DeferredContent::Waiting(const QWidget* owner) {
  return Find(owner) != nullptr;
}

bool DeferredContent::MakeFor(const QWidget* root, const QString& name) {
  if (!root || WaitingList().empty()) return false;
  std::vector<QPointer<DeferredContent>> matching;
  for (DeferredContent* content : WaitingList()) {
    if ((content->owner_ == root || root->isAncestorOf(content->owner_)) && content->Names(name)) {
      matching.emplace_back(content);
    }
  }
  // Making one content may make or remove another: each is checked again before it is made.
  bool made = false;
  for (const QPointer<DeferredContent>& content : matching) {
    if (!content || !content->build_) continue;
    content->Make();
    made = true;
  }
  return made;
}

bool DeferredContent::Names(const QString& name) const {
  return LayoutNames(layoutName_).contains(name);
}

bool DeferredContent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_ && event->type() == QEvent::Show) Make();
  return false;
}

void DeferredContent::Make() {
  if (!build_) return;
  owner_->removeEventFilter(this);
  Unlist(this);
  const Build build = std::exchange(build_, nullptr);
  build();

  // What the window did to its controls when it was put together, it does to these now. A
  // page not yet in its window gets both when it is added there.
  if (NotifyAdapter* adapter = NotifyAdapter::For(owner_)) adapter->Attach(owner_);
  ContentMadeEvent made(owner_);
  QCoreApplication::sendEvent(owner_->window(), &made);
  if (!owner_->isVisible()) return;
  // New children of a shown widget are shown by the toolkit only at the next turn of the event
  // loop, and their places are worked out later still: both now, so that the first paint of
  // the panel is the finished one.
  for (QWidget* child : owner_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
  }
  if (QLayout* layout = owner_->layout()) layout->activate();
}

}  // namespace qv::ui
