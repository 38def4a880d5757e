// Draws the flow chart (960 x 720) and the logo (64 x 64) as 8-bit palette PNGs.
// Usage: vyk_resgen <output directory>

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QtMath>
#include <cstdio>

namespace {

// The coordinates in flowChart() are absolute pixels chosen for this canvas, so changing the width
// or height crops or pads the chart and does not scale it.
const int chartWidth = 960;
const int chartHeight = 720;
// logo() also uses fixed numbers, such as its centre at 32, so they have to change together with
// this size.
const int logoSize = 64;

const QColor ink(30, 30, 30);
const QColor serverFill(255, 222, 173);   // VYK itself
const QColor serviceFill(200, 220, 245);  // other programs
const QColor fileFill(225, 240, 210);     // files
const QColor optionFill(240, 240, 240);   // optional parts
const QColor arrowInk(40, 70, 140);

// Space kept between a box's text and its border (px).
const qreal textMargin = 10;

// Sizes are in pixels, not points, so text keeps its proportion to the fixed layout at any screen
// resolution. If the family is missing, Qt substitutes another font and lines may wrap
// differently.
QFont font(int pixels, bool bold = false) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// Like the other drawing helpers, this sets the pen and brush it needs and does not restore them,
// so callers must set their own before drawing directly.
void box(QPainter& p, const QRectF& r, const QColor& fill, const QString& text,
         bool dashed = false) {
  p.setPen(QPen(ink, 2, dashed ? Qt::DashLine : Qt::SolidLine));
  p.setBrush(fill);
  p.drawRoundedRect(r, 8, 8);
  p.setFont(font(15, true));
  p.drawText(r.adjusted(textMargin, 0, -textMargin, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
}

// Stack of file sheets.
void files(QPainter& p, const QRectF& r, const QString& text) {
  p.setPen(QPen(ink, 2));
  p.setBrush(fileFill);
  // Drawn back to front, so the sheet at r itself ends up on top and carries the text. The rear
  // sheet sticks out 12 px above and to the right of r, which arrows ending here must allow for.
  for (int i = 2; i >= 0; --i) p.drawRect(r.translated(6 * i, -6 * i));
  p.setFont(font(14, true));
  p.drawText(r.adjusted(textMargin, 0, -textMargin, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
}

// Marker at a connection end: filled square for a listening server, open circle for a
// connecting client.
void endMark(QPainter& p, QPointF at, bool server) {
  p.setPen(QPen(ink, 2));
  if (server) {
    p.setBrush(ink);
    p.drawRect(QRectF(at.x() - 6, at.y() - 6, 12, 12));
  } else {
    p.setBrush(Qt::white);
    p.drawEllipse(at, 6, 6);
  }
}

void arrow(QPainter& p, QPointF from, QPointF to, const QString& label = QString(),
           QPointF labelOffset = QPointF(0, -8)) {
  p.setPen(QPen(arrowInk, 3));
  p.drawLine(from, to);
  const double angle = qAtan2(to.y() - from.y(), to.x() - from.x());
  const double head = 14;
  QPolygonF tip;
  // The two rear corners lie 14 px back from the tip, 0.4 rad to either side of the line. For an
  // arrow pointing right to (380, 145) they are at about (367, 140) and (367, 150).
  tip << to << to - QPointF(head * qCos(angle - 0.4), head * qSin(angle - 0.4))
      << to - QPointF(head * qCos(angle + 0.4), head * qSin(angle + 0.4));
  p.setBrush(arrowInk);
  p.drawPolygon(tip);
  if (!label.isEmpty()) {
    // Text takes the pen's colour, so the arrow colour must be replaced first.
    p.setPen(ink);
    p.setFont(font(13));
    // The label is centred on the arrow's midpoint plus the offset, in a 220 x 36 area where
    // longer text wraps.
    const QPointF mid = (from + to) / 2 + labelOffset;
    QRectF r(mid.x() - 110, mid.y() - 18, 220, 36);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, label);
  }
}

QImage flowChart() {
  QImage img(chartWidth, chartHeight, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the background must be filled before painting.
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  p.setPen(ink);
  p.setFont(font(26, true));
  p.drawText(QRectF(0, 14, chartWidth, 36), Qt::AlignCenter,
             "Real-time Clock & Orbit Corrections Flow Chart");
  p.setFont(font(16));
  p.drawText(QRectF(0, 50, chartWidth, 24), Qt::AlignCenter,
             "Varnhold (VYK) Version 1.1, December 2026");

  // Boxes and arrows share these rectangles, but some arrow ends use literal values such as 145,
  // 340, 525 or 650. When moving a rectangle, check those by hand.
  const QRectF stations(40, 110, 200, 70);
  const QRectF caster(380, 110, 200, 80);
  const QRectF obsClient(40, 290, 220, 80);
  const QRectF engine(40, 480, 220, 80);
  const QRectF ultra(40, 630, 220, 56);
  const QRectF vyk(520, 420, 260, 150);
  const QRectF encoder(560, 500, 180, 50);
  const QRectF proxy(570, 280, 160, 56);
  const QRectF clkFiles(560, 640, 150, 48);
  const QRectF sp3Files(770, 640, 150, 48);
  const QRectF legend(730, 96, 210, 110);

  box(p, stations, serviceFill, "Reference Stations");
  box(p, caster, serviceFill, "NTRIP Caster");
  box(p, obsClient, serviceFill, "Observation & Ephemeris Client");
  box(p, engine, serviceFill, "Real-time Orbit & Clock Engine");
  files(p, ultra, "Ultra-rapid Orbits & Clocks");
  box(p, proxy, optionFill, "Proxy (optional)", true);

  // Drawn without box() because the title belongs at the top, leaving room for the encoder, which
  // must be painted afterwards to stay visible.
  p.setPen(QPen(ink, 2));
  p.setBrush(serverFill);
  p.drawRoundedRect(vyk, 10, 10);
  p.setFont(font(17, true));
  p.drawText(QRectF(vyk.x(), vyk.y() + 8, vyk.width(), 60), Qt::AlignHCenter | Qt::AlignTop,
             "VYK\nCorrection Server");
  box(p, encoder, Qt::white, "RTCM v3 Encoder");

  files(p, clkFiles, "Clock RINEX Files");
  files(p, sp3Files, "SP3 Orbit Files");

  // Observations from the stations reach the caster.
  arrow(p, QPointF(stations.right(), 145), QPointF(caster.left(), 145), "Observations");
  endMark(p, QPointF(stations.right() + 8, 145), false);
  endMark(p, QPointF(caster.left() - 2, 145), true);

  // The client fetches streams from the caster.
  arrow(p, QPointF(caster.left() + 30, caster.bottom()), QPointF(obsClient.center().x(), 290),
        "Observations & Ephemeris", QPointF(-75, -24));
  endMark(p, QPointF(caster.left() + 30, caster.bottom() + 2), true);
  endMark(p, QPointF(obsClient.center().x(), 282), false);

  // Synchronized observations to the engine.
  arrow(p, QPointF(obsClient.center().x(), obsClient.bottom()),
        QPointF(engine.center().x(), engine.top()), "Synchronized Observations", QPointF(118, 0));
  arrow(p, QPointF(ultra.center().x(), ultra.top() - 6),
        QPointF(ultra.center().x(), engine.bottom()));

  // Broadcast ephemerides to VYK (VYK connects to the ephemeris server).
  arrow(p, QPointF(obsClient.right(), 340), QPointF(vyk.left() + 40, vyk.top()),
        "RINEX Navigation Ephemeris", QPointF(10, -34));
  endMark(p, QPointF(obsClient.right() + 6, 340), true);
  endMark(p, QPointF(vyk.left() + 40, vyk.top() - 8), false);

  // Clocks and orbits to VYK's listening port.
  arrow(p, QPointF(engine.right(), 525), QPointF(encoder.left(), 525),
        "Clocks & Orbits (SP3 format)", QPointF(-40, -16));
  endMark(p, QPointF(engine.right() + 8, 525), false);
  // The arrow runs on to the encoder, while the marker sits on the outer box's border that it
  // crosses.
  endMark(p, QPointF(vyk.left(), 525), true);

  // Uploads through the optional proxy to the caster.
  arrow(p, QPointF(650, vyk.top()), QPointF(650, proxy.bottom()),
        "Broadcast Ephemeris\n& Corrections", QPointF(95, 0));
  endMark(p, QPointF(650, vyk.top() - 8), false);
  arrow(p, QPointF(650, proxy.top()), QPointF(caster.right() - 10, caster.bottom()));
  endMark(p, QPointF(caster.right() - 10, caster.bottom() + 4), true);

  // Output files.
  arrow(p, QPointF(630, vyk.bottom()), QPointF(630, clkFiles.top() - 12));
  arrow(p, QPointF(740, vyk.bottom()), QPointF(840, sp3Files.top() - 12));

  // Legend.
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::white);
  p.drawRect(legend);
  p.setFont(font(14, true));
  p.drawText(QRectF(legend.x(), legend.y() + 6, legend.width(), 20), Qt::AlignHCenter, "Legend");
  p.setFont(font(13));
  endMark(p, QPointF(legend.x() + 22, legend.y() + 46), true);
  p.setPen(ink);
  p.drawText(QPointF(legend.x() + 40, legend.y() + 51), "Listening server");
  endMark(p, QPointF(legend.x() + 22, legend.y() + 78), false);
  p.setPen(ink);
  p.drawText(QPointF(legend.x() + 40, legend.y() + 83), "Connecting client");
  // Painting has to end before the image is returned, since the painter's destructor would run
  // only after the return value is set up.
  p.end();
  return img;
}

QImage logo() {
  QImage img(logoSize, logoSize, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 70, 150));
  p.drawEllipse(QRectF(4, 4, 56, 56));
  // An orbit around the globe and a satellite on it.
  p.setPen(QPen(QColor(255, 200, 60), 3));
  // Without this the orbit would be filled with the globe's colour.
  p.setBrush(Qt::NoBrush);
  p.save();
  p.translate(32, 32);
  // With y pointing down, a negative angle turns counterclockwise, lifting the orbit's right end
  // to about (59, 19). The satellite below is placed near it in unrotated coordinates, hence the
  // restore() first.
  p.rotate(-25);
  p.drawEllipse(QRectF(-30, -11, 60, 22));
  p.restore();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 200, 60));
  p.drawEllipse(QPointF(55, 20), 4, 4);
  p.setPen(Qt::white);
  p.setFont(font(17, true));
  p.drawText(QRectF(0, 0, logoSize, logoSize), Qt::AlignCenter, "VYK");
  p.end();
  return img;
}

bool savePalette(const QImage& img, const QString& path) {
  // ThresholdDither picks the closest palette colour for each pixel, so flat areas stay free of
  // dither patterns.
  const QImage indexed = img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  return indexed.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any text is drawn, as Qt's fonts depend on it. It also removes Qt's own
  // options from argc and argv, so "-platform offscreen out" still passes the count check below.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vyk_resgen <output directory>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // The output directory must already exist, since saving does not create it. If the chart fails,
  // the logo is not attempted; if only the logo fails, the chart file remains and the exit code is
  // still 1.
  if (!savePalette(flowChart(), out.filePath("vykflowchart.png")) ||
      !savePalette(logo(), out.filePath("ntrip-logo.png"))) {
    std::fprintf(stderr, "vyk_resgen: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
