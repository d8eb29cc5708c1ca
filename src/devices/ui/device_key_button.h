// CDeviceKeyButtonUI: one key (or button) of a device page. It draws a keycap with its legend,
// then the key's light in the light's colour and alpha, then the key-set mark when the key's
// assignment differs from its factory function. A double click while enabled raises "dbclick".
//
// Layout properties: "lightimage" and "keysetimage" (skin images; without them the button
// draws its own light rim, shine-through legend and corner mark), "userdata" (e.g. "light_7":
// the light this key shows), "sublegend" (the small upper legend), "gmnametextcolor"
// (accepted, no effect), "capstyle" (how the button is drawn: "" a keycap, "shell" a button of
// a mouse's shell, "led" a light segment that glows whole, "logo" the round logo badge). The
// button is not checkable: `Selected` is the selection panel's.
//
// The drawn layers are kept while the key is on the screen and let go when it is hidden (its
// page left, the window closed to the tray); the next paint draws them again.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <vector>

class CDeviceKeyButtonUI : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(QString lightimage READ LightImage WRITE SetLightImage)
  Q_PROPERTY(QString keysetimage READ KeySetImage WRITE SetKeySetImage)
  Q_PROPERTY(QString userdata READ UserData WRITE SetUserData)
  Q_PROPERTY(QString sublegend READ SubLegend WRITE SetSubLegend)
  Q_PROPERTY(QString gmnametextcolor READ NameTextColor WRITE SetNameTextColor)
  Q_PROPERTY(QString capstyle READ CapStyle WRITE SetCapStyle)

 public:
  explicit CDeviceKeyButtonUI(QWidget* parent = nullptr);

  // color: red + blue * 256 + green * 65536; alpha 0..255.
  void SetLightColor(uint32_t color, uint8_t alpha, bool shown);
  uint32_t LightColor() const { return lightColor_; }
  uint8_t LightAlpha() const { return lightAlpha_; }
  bool LightShown() const { return lightShown_; }
  // The colour value as a QColor (alpha left opaque).
  static QColor ColorOf(uint32_t color);

  void SetKeySetHidden(bool hidden);
  bool KeySetHidden() const { return keySetHidden_; }
  void SetSelected(bool selected);
  bool Selected() const { return selected_; }
  // The key whose function the key panel edits: drawn with a ring of its own, apart from the
  // selection panel's selection.
  void SetEdited(bool edited);
  bool Edited() const { return edited_; }

  QString LightImage() const { return lightImage_; }
  void SetLightImage(const QString& file);
  QString KeySetImage() const { return keySetImage_; }
  void SetKeySetImage(const QString& file);
  QString UserData() const { return userData_; }
  void SetUserData(const QString& value) { userData_ = value; }
  QString SubLegend() const { return subLegend_; }
  void SetSubLegend(const QString& legend);
  QString NameTextColor() const { return nameTextColor_; }
  void SetNameTextColor(const QString& color) { nameTextColor_ = color; }

  QString CapStyle() const;
  void SetCapStyle(const QString& style);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  enum class Style { kKeycap, kShell, kLed, kLogo };
  // What each cached layer was drawn for; a layer is drawn again when its state changes.
  struct BaseState {
    QSize size;
    qreal dpr = 0;
    bool down = false;
    bool hover = false;
    bool enabled = false;
    QString text;
    QString subLegend;
    QFont font;
    Style style = Style::kKeycap;
    int backdrop = -1;  // the panel's backdrop generation; -1: drawn without one
    QRect geometry;
    bool operator==(const BaseState&) const = default;
  };
  struct MarkState {
    QSize size;
    qreal dpr = 0;
    bool keySetHidden = true;
    bool selected = false;
    bool edited = false;
    QString keySetImage;
    bool operator==(const MarkState&) const = default;
  };
  struct LightShape {
    QSize size;
    qreal dpr = 0;
    QString text;
    QString subLegend;
    QFont font;
    QString lightImage;
    Style style = Style::kKeycap;
    bool operator==(const LightShape&) const = default;
  };

  QPixmap NewLayer(qreal dpr) const;
  QImage NewImage(qreal dpr) const;
  QRectF CapRect() const;
  // The cap with its legends.
  const QImage& CachedBase(qreal dpr) const;
  // The key-set mark, the selection frame and the edited key's ring.
  const QPixmap& CachedMarks(qreal dpr) const;
  // The cap with the light in its colour and strength over it, coloured again only when one of
  // them changes.
  const QImage& LitImage(qreal dpr) const;
  void BuildLightMask(qreal dpr) const;
  void PaintCap(QPainter& p, const QRectF& cap) const;
  // The outline of the button's style inside `cap`.
  QPainterPath ShapeOf(const QRectF& cap) const;
  void PaintShell(QPainter& p, const QRectF& cap) const;
  static QPainterPath LogoMark(const QRectF& cap);
  void PaintLegends(QPainter& p, const QRectF& cap, const QColor& color) const;
  void PaintKeySetMark(QPainter& p, const QRectF& cap) const;

  QString lightImage_;
  QString keySetImage_;
  QImage lightPicture_;
  QImage keySetPicture_;
  QString userData_;
  QString subLegend_;
  QString nameTextColor_;
  Style style_ = Style::kKeycap;
  uint32_t lightColor_ = 0;
  uint8_t lightAlpha_ = 0;
  bool lightShown_ = false;
  bool keySetHidden_ = true;
  bool selected_ = false;
  bool edited_ = false;

  mutable BaseState baseState_;
  mutable QImage base_;
  mutable int baseVersion_ = 0;  // counts redraws of base_
  mutable MarkState markState_;
  mutable QPixmap marks_;
  mutable LightShape lightShape_;
  // A pixel the light covers: its index and its glow and legend coverage, and, at the current
  // strength over the current cap, the cap's part that shows through and the legend's and the
  // glow's alphas. One entry per covered pixel, so that a change of colour touches only these.
  struct LitPixel {
    uint32_t index;
    uint32_t cap;
    uint8_t glow;
    uint8_t legend;
    uint8_t shine;
    uint8_t under;
  };
  mutable std::vector<LitPixel> litPixels_;
  mutable int litStrength_ = -1;  // the strength litPixels_ were blended for
  mutable int litPrepared_ = -1;  // the base_ version litPixels_ were blended over
  mutable QImage lit_;
  mutable uint64_t litColor_ = ~uint64_t{0};  // colour and alpha lit_ holds
  mutable int litBase_ = -1;                  // the base_ version lit_ was made from
};
