/*
 * Implements the recoil editor's view over a layout that is built only when the recoil tab first
 * shows. Until then each Show method returns early through Waiting, which sets missed_, and Build
 * later asks the editor to show its current gun and bullet again. Build also puts a RecoilPathView
 * on each page of the image switch, named by gun index, which ShowPattern and ShowBulletIndex find
 * through the cached Control look-up. Selections go through SelectOnly, which lifts
 * auto-exclusiveness and blocks signals so the editor is not told about its own updates.
 */
#include "mouse/ui/shoot_control.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/deferred_content.h"
#include "ui/language.h"

namespace {

// The same path is given to DeferredContent::Defer and to LoadLayout in Build.
constexpr char kLayout[] = "XML\\CustomControlXML\\ShootControl.xml";

// The pointer's path through a gun's bullets, from the first shot down: what the mouse will do
// to the aim. The current bullet is marked.
class RecoilPathView : public QWidget {
 public:
  explicit RecoilPathView(QWidget* parent) : QWidget(parent) {
    // Lets clicks pass through the view to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void SetPattern(const std::vector<qv::RecoilBullet>& bullets) {
    bullets_ = bullets;
    update();
  }
  void SetCurrent(int bullet) {
    current_ = bullet;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(16, 14, -16, -14);
    p.setPen(QPen(QColor(0x33, 0x39, 0x47), 1, Qt::DashLine));
    // A dashed centre line marks zero horizontal drift and is drawn even when there are no
    // bullets.
    p.drawLine(QPointF(area.center().x(), area.top()), QPointF(area.center().x(), area.bottom()));
    if (bullets_.empty()) return;

    // Each point sums all moves up to it; a left or up move counts as negative. Example: (x 3,
    // left) then (x 2, right, y 4, down) gives (0,0), (-3,0), (-1,4).
    std::vector<QPointF> points{{0, 0}};
    for (const qv::RecoilBullet& b : bullets_) {
      const QPointF last = points.back();
      points.emplace_back(last.x() + (b.left ? -b.x : b.x), last.y() + (b.up ? -b.y : b.y));
    }
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const QPointF& q : points) {
      minX = std::min(minX, q.x());
      maxX = std::max(maxX, q.x());
      minY = std::min(minY, q.y());
      maxY = std::max(maxY, q.y());
    }
    // Symmetric about the first shot, so that left and right drift read as such.
    const double halfWidth = std::max({-minX, maxX, 1.0});
    const double height = std::max(maxY - minY, 1.0);
    // Capped at 8 pixels per unit so short patterns are not blown up. Example: width 200 with
    // halfWidth 10 allows 10, height 300 over 100 allows 3, so the scale is 3.
    const double scale = std::min({area.width() / (2 * halfWidth), area.height() / height, 8.0});
    const auto at = [&](const QPointF& q) {
      // x is centred on the area, and y runs down from the top, with minY at the top edge.
      return QPointF(area.center().x() + q.x() * scale, area.top() + (q.y() - minY) * scale);
    };
    QPainterPath path(at(points[0]));
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(at(points[i]));
    p.setPen(QPen(QColor(0x4a, 0x4f, 0x5c), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    for (size_t i = 1; i < points.size(); ++i) {
      // Point i lies after bullet i - 1, so the default current_ of -1 marks no point.
      const bool current = static_cast<int>(i) - 1 == current_;
      p.setBrush(current ? QColor(0xe8, 0x38, 0x4f) : QColor(0xc9, 0xcd, 0xd6));
      p.drawEllipse(at(points[i]), current ? 5.0 : 2.5, current ? 5.0 : 2.5);
    }
    p.setBrush(QColor(0x7d, 0x82, 0x8d));
    // The first shot is drawn last, on top of the path.
    p.drawEllipse(at(points[0]), 3.0, 3.0);
  }

 private:
  std::vector<qv::RecoilBullet> bullets_;
  int current_ = -1;
};

const char* FieldName(qv::RecoilEditorView::Field field) {
  // Object names exactly as the layout spells them; any field other than kX and kY maps to the
  // delay edit.
  switch (field) {
    case qv::RecoilEditorView::Field::kX:
      return "bullet_x_eidt";
    case qv::RecoilEditorView::Field::kY:
      return "bullet_y_eidt";
    default:
      return "bullet_delay_eidt";
  }
}

const char* CheckName(qv::RecoilEditorView::Axis axis) {
  return axis == qv::RecoilEditorView::Axis::kHorizontal ? "bullet_x_check" : "bullet_y_check";
}

}  // namespace

CShootControlUI::CShootControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // The recoil tab is made when it first shows; until then the editor keeps the state alone.
  qv::ui::DeferredContent::Defer(this, QString::fromLatin1(kLayout), [this] { Build(); });
}

bool CShootControlUI::Waiting() {
  // True while the layout is not built yet; missed_ tells Build that it has a skipped state to
  // replay.
  if (!qv::ui::DeferredContent::Waiting(this)) return false;
  missed_ = true;
  return true;
}

void CShootControlUI::Build() {
  QWidget* content = qv::ui::LoadLayout(QString::fromLatin1(kLayout), this);
  // On a load failure nothing is added, and missed_ stays set.
  if (!content) return;
  layout()->addWidget(content);
  // Values beyond their bounds are still typed and then stored at the bound (RecoilEditor).
  for (const char* name : {"bullet_x_eidt", "bullet_y_eidt", "bullet_delay_eidt"}) {
    QWidget* edit = Control(QString::fromLatin1(name));
    qv::ui::SetNumberOnly(edit, true);
    // Five characters are enough for 65535, the largest delay.
    qv::ui::SetMaxChar(edit, 5);
  }
  if (auto* pages =
          qobject_cast<QStackedWidget*>(Control(QStringLiteral("shoot_image_display_switch")))) {
    for (int g = 0; g < pages->count(); ++g) {
      QWidget* page = pages->widget(g);
      // Reuses the page's own layout, or gives the page a new one.
      auto* layout = page->layout() ? page->layout() : new QVBoxLayout(page);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* view = new RecoilPathView(page);
      // The index in the name matches the page index that ShowGun selects, so gun g's path sits on
      // gun g's page.
      view->setObjectName(QStringLiteral("shoot_image_path_%1").arg(g));
      layout->addWidget(view);
    }
  }
  // What the editor showed while there were no controls: its gun and its bullet.
  if (std::exchange(missed_, false)) {
    editor_.SelectGun(editor_.CurrentGun());
    if (editor_.CurrentBullet() >= 0) editor_.SelectBullet(editor_.CurrentBullet());
  }
}

CShootControlUI::~CShootControlUI() = default;

QWidget* CShootControlUI::Control(const QString& name) const {
  auto it = controls_.find(name);
  // The same cache rule as in the DPI control: a null or destroyed entry is searched again.
  if (it != controls_.end() && it.value()) return it.value();
  QWidget* found = qv::ui::FindControl(this, name);
  controls_.insert(name, found);
  return found;
}

// A selected index outside 0..count - 1 deselects every option.
void CShootControlUI::SelectOnly(const char* prefix, int count, int selected) {
  for (int i = 0; i < count; ++i) {
    QWidget* option = Control(qv::ui::RowName(QString::fromLatin1(prefix), i));
    if (!option) continue;
    auto* button = qobject_cast<QAbstractButton*>(option);
    // Deselecting an exclusive option needs its group's exclusiveness lifted for a moment.
    const bool exclusive = button && button->autoExclusive();
    if (button) button->setAutoExclusive(false);
    {
      // Signals are blocked only for the change, and exclusiveness is restored right after it.
      const QSignalBlocker quiet(option);
      qv::ui::SetSelected(option, i == selected);
    }
    if (button) button->setAutoExclusive(exclusive);
  }
}

void CShootControlUI::ShowGun(int gun) {
  if (Waiting()) return;
  SelectOnly("shoot_gun_op_", qv::kGunCount, gun);
  // Also switches the image page to the gun's path view.
  qv::ui::SelectItem(Control(QStringLiteral("shoot_image_display_switch")), gun);
}

void CShootControlUI::ShowBulletIndex(int bullet) {
  if (Waiting()) return;
  SelectOnly("bullet_op_", qv::kBulletCount, bullet);
  // The index is shown counted from 1: bullet 0 shows "1".
  qv::ui::ShowText(Control(QStringLiteral("bullet_select_index")), QString::number(bullet + 1));
  // Every gun's view gets the marker, so it is already in place when the gun changes.
  for (int g = 0; g < qv::kGunCount; ++g) {
    if (auto* view =
            dynamic_cast<RecoilPathView*>(Control(QStringLiteral("shoot_image_path_%1").arg(g)))) {
      view->SetCurrent(bullet);
    }
  }
}

void CShootControlUI::ShowDirection(Axis axis, bool selected, const char* textId) {
  if (Waiting()) return;
  QWidget* check = Control(QString::fromLatin1(CheckName(axis)));
  // Without the check, neither its selection nor its text is set.
  if (!check) return;
  {
    const QSignalBlocker quiet(check);
    qv::ui::SetSelected(check, selected);
  }
  qv::ui::SetTextId(check, QString::fromLatin1(textId));
}

bool CShootControlUI::DirectionSelected(Axis axis) const {
  // Not gated by Waiting: before Build the look-up finds no control.
  return qv::ui::IsSelected(Control(QString::fromLatin1(CheckName(axis))));
}

void CShootControlUI::ShowField(Field field, const std::string& text) {
  if (Waiting()) return;
  qv::ui::ShowText(Control(QString::fromLatin1(FieldName(field))), QString::fromStdString(text));
}

std::string CShootControlUI::FieldText(Field field) const {
  // Also not gated by Waiting; before Build there is no edit to read.
  return qv::ui::Text(Control(QString::fromLatin1(FieldName(field)))).toStdString();
}

void CShootControlUI::ShowPattern(int gun, const std::vector<qv::RecoilBullet>& bullets) {
  if (Waiting()) return;
  // Only the given gun's view is updated; a gun with no such view is ignored.
  if (auto* view =
          dynamic_cast<RecoilPathView*>(Control(QStringLiteral("shoot_image_path_%1").arg(gun)))) {
    view->SetPattern(bullets);
  }
}
