// Dialog templates: Qt Designer files compiled into the program's resources
// (":/dialogs/NAME.ui") and read at run time by name. Only what the toolkit
// needs is read: the dialog's size, caption and font, and for each control
// its class, id, position, text and a few flags. Positions are in the units
// the template names ("dialog": dialog units of its font; otherwise pixels).
#pragma once

#include <QMap>
#include <QRect>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace dbs::ui::qt {

struct TemplateControl {
  QString widget_class;  // "QTableView", "QProgressBar", "QRadioButton", ...
  QString name;
  int id = 0;            // the "controlId" property
  QRect rect;            // in the template's units
  QString text;
  QMap<QString, QString> properties;  // every simple property as text
};

struct DialogTemplate {
  QString name;
  QString caption;
  QRect rect;  // the dialog's client area, in the template's units
  QString font_family;
  int font_point_size = 0;
  bool dialog_units = false;
  std::vector<TemplateControl> controls;

  const TemplateControl* Control(int id) const;
};

// Reads the template `name` (letter case ignored, as resource names are);
// nullopt when there is none or it cannot be read.
std::optional<DialogTemplate> LoadDialogTemplate(const std::string& name);
// Reads a template from Designer XML.
std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& xml);

}  // namespace dbs::ui::qt
