// The German texts of the maintenance procedures (Windows-1252 bytes; \r\n
// is the line break of the boxes). Texts that carry a file or table name are
// built by the procedures from the pieces below.
#pragma once

#include <string>

namespace dbs::app::txt {

// ---- captions
inline const std::string kAchtung = "ACHTUNG";
// The ACHTUNG and FEHLER captions each come in two spellings, kept as separate constants because
// the box shows exactly these bytes.
inline const std::string kAchtungBang = "Achtung !";
inline const std::string kFehler = "FEHLER";
inline const std::string kFehlerMixed = "Fehler";
inline const std::string kStrukturAnpassung = "STRUKTUR-ANPASSUNG";
inline const std::string kStrukturAnpassungMixed = "Struktur-Anpassung";
inline const std::string kKopieren = "Kopieren !";
inline const std::string kIndexAufbauNotwendig = "Index-Aufbau notwendig";
// This holds the same text as kMissingMemoTitle in app/tags.h. The two are separate constants, so
// changing one leaves the other as it is.
inline const std::string kKonvertierungNotwendig = "Konvertierung notwendig";

// ---- main dialog
inline const std::string kMainCaption =
    "Datenbank-Service und  NTX ==>> CDX Konvertierung         ==>>  Version 2a";
inline const std::string kKeineGruppe = "Sie haben keine Dateigruppe gew\xE4hlt !";
// Each \r\n starts a new line in the box. The literal is split after the \xFC escape because the
// next letter, c, is a hex digit and would otherwise be read as part of that escape.
inline const std::string kKeinKomplett =
    "Keine KOMPLETT-Einstellung \r\nf\xFCr diese Auswahl !\r\nDie Einstellung wird zur\xFC" "ckgesetzt !";

// ---- driver
inline const std::string kPrompt =
    "ACHTUNG !!! Wenn Sie diesen Vorgang durchf\xFChren ,\r\ndarf kein weiterer Anwender im Netz sein. Wollen Sie den "
    "\r\nVorgang fortsetzen ?";
inline const std::string kPromptCaption = "INDEX / STRUKTUR - Aufbau : ";
inline const std::string kAbgebrochen = "INDEX-Aufbau abgebrochen !";
inline const std::string kGruppenIndex = "Der Gruppen-Index wurde aufgebaut !";
inline const std::string kStrukturUndIndex = "Die Struktur und der Gruppen-Index wurden aufgebaut !";
inline const std::string kStrukturAufgebaut = "Die Struktur wurde aufgebaut !";
inline const std::string kKomplett = "Die Index-Dateien wurden komplett neu aufgebaut !";
// Closing messages when a build did not succeed (never a success text).
inline const std::string kGruppenIndexNicht = "Der Gruppen-Index wurde nicht aufgebaut !";
// The structure line and the failed-index line are joined by a line break into one two-line
// message.
inline const std::string kStrukturIndexNicht =
    "Die Struktur wurde aufgebaut !\r\nDer Gruppen-Index wurde nicht aufgebaut !";
inline const std::string kKomplettNicht = "Die Index-Dateien wurden nicht komplett aufgebaut !";
// "Die Struktur der Datei < " + table + kAngepasst / kNichtAngepasst
inline const std::string kStrukturDerDatei = "Die Struktur der Datei < ";
// Both endings open with " > " to close the "< " of kStrukturDerDatei. For FAKTURA.DBF the first
// line reads "Die Struktur der Datei < FAKTURA.DBF > ", and the verdict follows on the next line.
inline const std::string kAngepasst = " > \r\nwurde angepa\xDFt !";
inline const std::string kNichtAngepasst = " > \r\nkonnte nicht angepa\xDFt werden !";

// ---- tag builders
inline const std::string kIndexAufbauDatei = "Index-Aufbau Datei :";
inline const std::string kReportCaption = "Informationen und Strukturaufbau der FOXPRO-CDX-Indexdateien";
// The & marks the next letter as the button's keyboard accelerator in a Windows caption and is not
// displayed.
inline const std::string kEnde = "&Ende";

// ---- structure step
inline const std::string kDieDateien = "Die Dateien : \r\n";
// The doubled backslash yields a single backslash before KONVERT, and the two blanks on either
// side are part of the text.
inline const std::string kKonvertFehlen = "im Unterordner  \\KONVERT  fehlen !";
inline const std::string kDieDatei = "Die Datei : ";
// Used as kDieDatei + file + kNeuErzeugen. This piece starts with the line break, so the question
// stands on its own line below the file name.
inline const std::string kNeuErzeugen = "\r\nfehlt, soll die Datei neu erzeugt werden ?";
inline const std::string kVorgangAbgebrochen = "Der Vorgang wurde abgebrochen !";
// This ends with \r\n so an appended file name starts a new line. kKeineBearbeitung opens with
// \r\n, so its sentence goes on the line after.
inline const std::string kDateianlage = "Fehler bei der Dateianlage von : \r\n";
inline const std::string kKeineBearbeitung = "\r\nEine weitere Bearbeitung ist nicht m\xF6glich !";
inline const std::string kVorgangBeendet = "Vorgang beendet !";
inline const std::string kKopierFehler = "Kopier-Fehler im Datensatz : ";
inline const std::string kDateiDoppelpunkt = "Datei : ";
inline const std::string kEsWerden = "Es werden : ";
// Used as kEsWerden + count + kCdxSaetze. The leading blank keeps the count apart from the text.
inline const std::string kCdxSaetze = " CDX - Datens\xE4tze erzeugt ...";
inline const std::string kAnpassung = "Anpassung ";

// ---- kept generations (SICHERUNG) and their restore
// Caption "Sicherung der Datei < " + table + " >", text line kSicherungVon + table + " => SICHERUNG".
inline const std::string kSicherungCaption = "Sicherung der Datei < ";
inline const std::string kSicherungVon = "Sicherung von ";
// "Die Datei < " + table + ...: kNichtGesichert, kNichtZurueckgeholt, kZurueckgeholt + generation + " >"
inline const std::string kDieDateiOffen = "Die Datei < ";
// This opens with " > " to close kDieDateiOffen + table. A second line says that nothing was
// replaced.
inline const std::string kNichtGesichert =
    " > konnte nicht gesichert werden !\r\nEs wurde nichts ersetzt, die Datei bleibt unver\xE4ndert.";
inline const std::string kSicherungTitle = "SICHERUNG";
// kKeineSicherung1 + table + kKeineSicherung2
inline const std::string kKeineSicherung1 = "F\xFCr die Datei < ";
inline const std::string kKeineSicherung2 = " > gibt es im Unterordner SICHERUNG keine Sicherung !";
// kUnvollstaendig1 + generation + kUnvollstaendig2 + file + kFehlt
inline const std::string kUnvollstaendig1 = "Die Sicherung < ";
// This ends with "Die Datei ", so the missing file's name follows directly. kFehlt, which starts
// with two blanks, closes the line.
inline const std::string kUnvollstaendig2 = " > ist unvollst\xE4ndig :\r\nDie Datei ";
// The literal is split after the escape for the same hex-digit reason as kKeinKomplett, and so are
// kRueckholung, kNichtZurueckgeholt, kZurueckgeholt and kIndexNichtZurueck.
inline const std::string kRueckholenCaption = "SICHERUNG zur\xFC" "ckholen : ";
// Caption of the copy's progress box: kRueckholung + table + " >"
inline const std::string kRueckholung = "R\xFC" "ckholung der Datei < ";
inline const std::string kNichtZurueckgeholt =
    " > konnte nicht zur\xFC" "ckgeholt werden !\r\nDie Datei bleibt unver\xE4ndert.";
inline const std::string kZurueckgeholt = " > wurde zur\xFC" "ckgeholt aus der Sicherung < ";
// The escaped quotes put "Index Aufbau" in quotation marks in the box.
inline const std::string kIndexNichtZurueck =
    "Der Index konnte nicht zur\xFC" "ckgeholt werden !\r\nBitte den Index mit \"Index Aufbau\" neu aufbauen !";

// ---- completeness check
inline const std::string kFehlt = "  fehlt !";
inline const std::string kNichtKomplett = "Der CDX-Index-Aufbau / Konvertierung ist nicht komplett !";

// ---- inspection tools
inline const std::string kKeinIndex = "Sie haben keinen INDEX gew\xE4hlt !";
// This begins without a blank, so the text placed in front of it needs its own separator.
inline const std::string kNichtVorhanden = "ist nicht vorhanden !";
inline const std::string kHilfeCaption = "Hilfe zum SERVICE-Programm";
// This text and kColumnAction are the only English texts in this file.
inline const std::string kMsgListBad = "Incorrect parameter passed to function MsgList";
inline const std::string kBrowseTitle = "Browse =>    Datei : ";
// The six leading blanks set the index part apart from the file name before it in the browse
// title.
inline const std::string kBrowseIndex = "      Index => ";
inline const std::string kFelder = "Felder";
inline const std::string kColumnAction = "Column action";

}  // namespace dbs::app::txt
