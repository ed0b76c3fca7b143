/*
 * Parses the Qt Designer XML of a dialog template with a streaming reader into a DialogTemplate,
 * and loads it from the program's resources by name. The first top-level <widget> under <ui>
 * becomes the dialog. Its <property> children give the dialog's geometry, caption, units and font,
 * and its child <widget>s become controls. Each helper starts on its element and reads through
 * that element's end tag, so the caller's readNextStartElement loop resumes at the next sibling.
 * LoadDialogTemplate upper-cases the name and opens ":/dialogs/NAME.ui" before parsing.
 */
#include "ui/qt/dialog_template.h"

#include <QFile>
#include <QXmlStreamReader>

#include "ui/qt/resources.h"

namespace dbs::ui::qt {

namespace {

// Reads a <rect> element's four numbers; the reader stands on <rect>.
QRect ReadRect(QXmlStreamReader& xml) {
  // A missing <x>, <y>, <width> or <height> child leaves that value at 0.
  int x = 0, y = 0, w = 0, h = 0;
  while (xml.readNextStartElement()) {
    // Every child is read as text, even one with an unknown name, which is then ignored. Text that
    // is not a number gives 0.
    int v = xml.readElementText().toInt();
    if (xml.name() == u"x") x = v;
    else if (xml.name() == u"y") y = v;
    else if (xml.name() == u"width") w = v;
    else if (xml.name() == u"height") h = v;
  }
  return QRect(x, y, w, h);
}

// One parsed <property>. rect is set only for a <rect> value and the font fields only for a <font>
// value; any other value lands in text.
struct Property {
  QString name;
  QString text;  // string, number, enum, bool
  std::optional<QRect> rect;
  QString font_family;
  int font_point_size = 0;
};

// Reads a <property> element; the reader stands on <property>.
Property ReadProperty(QXmlStreamReader& xml) {
  Property p;
  p.name = xml.attributes().value(QLatin1String("name")).toString();
  while (xml.readNextStartElement()) {
    if (xml.name() == u"rect") {
      p.rect = ReadRect(xml);
    } else if (xml.name() == u"font") {
      while (xml.readNextStartElement()) {
        if (xml.name() == u"family") p.font_family = xml.readElementText();
        else if (xml.name() == u"pointsize") p.font_point_size = xml.readElementText().toInt();
        else xml.skipCurrentElement();
      }
    } else {
      // Joins the text of nested elements, so <property><string>OK</string></property> gives "OK"
      // and an <enum> gives its enum text.
      p.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
  }
  return p;
}

// Reads a child <widget> of the dialog; the reader stands on <widget>.
TemplateControl ReadControl(QXmlStreamReader& xml) {
  TemplateControl c;
  c.widget_class = xml.attributes().value(QLatin1String("class")).toString();
  c.name = xml.attributes().value(QLatin1String("name")).toString();
  while (xml.readNextStartElement()) {
    if (xml.name() != u"property") {
      xml.skipCurrentElement();
      continue;
    }
    Property p = ReadProperty(xml);
    // A geometry property without a <rect> is dropped rather than read as zeros.
    if (p.name == u"geometry" && p.rect) c.rect = *p.rect;
    else if (p.name == u"controlId") c.id = p.text.toInt();
    else if (p.name == u"text") c.text = p.text;
    // Rect properties stay out of the map. A font property goes in with empty text. A property
    // name that appears again replaces the earlier value, because QMap::insert overwrites.
    if (!p.rect) c.properties.insert(p.name, p.text);
  }
  return c;
}

}  // namespace

// Returns the first control with this id. Controls without controlId have id 0, so Control(0)
// finds the first of those.
const TemplateControl* DialogTemplate::Control(int id) const {
  for (const TemplateControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& data) {
  QXmlStreamReader xml(data);
  // The document must open with a <ui> root, or nothing is read.
  if (!xml.readNextStartElement() || xml.name() != u"ui") return std::nullopt;
  std::optional<DialogTemplate> out;
  while (xml.readNextStartElement()) {
    // Once a dialog has been read, later top-level widgets and all other elements are skipped.
    if (xml.name() != u"widget" || out) {
      xml.skipCurrentElement();
      continue;
    }
    DialogTemplate t;
    t.name = xml.attributes().value(QLatin1String("name")).toString();
    while (xml.readNextStartElement()) {
      if (xml.name() == u"widget") {
        t.controls.push_back(ReadControl(xml));
      } else if (xml.name() == u"property") {
        Property p = ReadProperty(xml);
        if (p.name == u"geometry" && p.rect) t.rect = *p.rect;
        else if (p.name == u"windowTitle") t.caption = p.text;
        else if (p.name == u"units") t.dialog_units = p.text == u"dialog";
        else if (p.name == u"font") {
          t.font_family = p.font_family;
          t.font_point_size = p.font_point_size;
        }
      } else {
        xml.skipCurrentElement();
      }
    }
    out = std::move(t);
  }
  // Any XML error makes the whole parse fail, even if a dialog widget was already read.
  if (xml.hasError() || !out) return std::nullopt;
  return out;
}

std::optional<DialogTemplate> LoadDialogTemplate(const std::string& name) {
  // Resources are registered before QFile opens the ":/" path.
  InitResources();
  QFile f(QStringLiteral(":/dialogs/") + QString::fromStdString(name).toUpper() + QStringLiteral(".ui"));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return ParseDialogTemplate(f.readAll());
}

}  // namespace dbs::ui::qt
