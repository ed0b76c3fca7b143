/*
 * Supplies the help text as a fixed list of lines in display order. The list is built once and
 * returned by const reference to the same static vector on every call.
 */
#include "app/help_text.h"

namespace dbs::app {

const std::vector<std::string>& HelpText() {
  // The first and last entries are blank lines and count among the list's entries; non-ASCII
  // letters are written as escape bytes.
  static const std::vector<std::string> lines = {
      " ",
      "Das Programm SERVICE verarbeitet NTX und CDX - Dateien. ",
      "Ein Aufruf mit dem Parameter < Auto > f\xFChrt im Hintergrund einen kompletten",
      "Index-Aufbau durch.",
      "Die Auswahl NTX => CDX wird gew\xE4hlt, wenn die alten DBT-Dateien ",
      "noch nicht konvertiert wurden. Die dazugeh\xF6renden CDX-Indexdateien ",
      "werden automatisch mit aufgebaut.",
      "F\xFCr die Auswahl EINZELN ist in der Datenbankliste der Zeiger auf die",
      "gew\xFCnschte Datei zu stellen. Bei der Auswahl KOMPLETT werden alle",
      "Dateien verarbeitet ( nur INDEX-Aufbau ). ",
      "Die Auswahl NTX => CDX beinhaltet gleichzeitig eine gegebenenfalls.",
      "notwendige Strukturberichtigung.",
      "Hierzu ist f\xFCr die Datei-Auswahl in der Liste die Datei-Gruppe zu w\xE4hlen.",
      "Eine genaue Position ist nicht notwendig. Die Zeile mu\xDF sich nur im ",
      "Datenblock / Indexbereich befinden.",
      "Die Auswahl STRUKTUR-AUFBAU erm\xF6glicht die Anpassung der ",
      "gew\xE4hlten Datenbank mit neuen Feldern oder ge\xE4ndertem Format.",
      "Fehlt die Datei bei der Auswahl < Struktur-Anpassung >, ",
      "wird eine neue Datei angelegt.",
      "Die Auswahl DATENBANK-STRUKTUR zeigt im rechten Fenster die in",
      "der gew\xE4hlten Datenbank enthaltenen Felder.",
      "Mit der Auswahl INDEX-TEST kann die Funktion der einzelnen Index-Dateien",
      "\xFC" "berpr\xFC" "ft werden. ACHTUNG !  Texte werden hierbei nicht nach OemToAnsi",
      "konvertiert ( Umlaute ),",
      "              ",
  };
  // Every call returns the same vector; later calls do not rebuild it.
  return lines;
}

}  // namespace dbs::app
