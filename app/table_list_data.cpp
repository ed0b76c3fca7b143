// The rows of the table list shown in the main dialog: name, description,
// memo mark and index mark. nullptr marks a separator row.
#include "app/table_list_data.h"

namespace dbs::app::table_list_data {

// Eighty-one rows in display order: two notice rows and a separator, then for groups 1 to 16 a
// head row whose name starts with the group number and file name, the rows of that table's index
// tags with their key description, and a separator. Groups 14 to 16 have no tag rows. Only the
// head rows of the first five tables carry "MEMO" in the third column. The count must stay equal
// to the extern declaration in the header.
const RawRow kRows[81] = {
    {" ACHTUNG !!!", "Verzeichnisse \xFC" "berbr\xFC" "fen !!! ", " ", ""},  // 1
    {" Unterverzeichnisse :", " \\BACKUP und \\R_2004 \xFCnd \\R_2005 werden mit konvertiert !", " ", " "},  // 2
    {nullptr, nullptr, nullptr, nullptr},  // 3
    {"1)  PRODUKT.DBF ", "  PRODUKTE-DATEI", "MEMO", ""},  // 4
    {"         PROD1", "  Leistart + Lleistnr + Produkt_nr", " ", "INDEX"},  // 5
    {"         PROD2", "  Produkt", " ", "INDEX"},  // 6
    {nullptr, nullptr, nullptr, nullptr},  // 7
    {"2)  ZEKKART.DBF ", "  KUNDEN-DATEI.DBF", "MEMO", ""},  // 8
    {"         ZEKKART1", "  Schulname1 + Telefonsch", " ", "INDEX"},  // 9
    {"         ZEKKART2", "  Plzschule", " ", "INDEX"},  // 10
    {"         ZEKKART3", "  Ortschule + Schultyp", " ", "INDEX"},  // 11
    {"         ZEKKART4", "  Archiv_nr", " ", "INDEX"},  // 12
    {"         ZEKKART5", "  Telanlage", " ", "INDEX"},  // 13
    {"         ZEKKART6", "  Strassesch", " ", "INDEX"},  // 14
    {"         ZEKKART7", "  Rueckruf  ( absteigend )", " ", " "},  // 15
    {nullptr, nullptr, nullptr, nullptr},  // 16
    {"3)  FAKTURA.DBF ", "  FAKTURA-DATEI", "MEMO", ""},  // 17
    {"         FAKT1", "  Archiv_nr + ( absteigend : Jahrgang + Monat + Rechng_nr )  1 x je Archiv-Nr.", " ", "INDEX"},  // 18
    {"         FAKT2", "  Archiv_nr + ( absteigend : Jahrgang) + Monat + Rechng_nr", " ", "INDEX"},  // 19
    {"         FAKT3", "  Absteigend : ( Jahrgang + Rechng_nr + Archiv_nr ) 1 x je Archiv-Nr.", " ", "INDEX"},  // 20
    {"         FAKT4", "  Absteigend : ( Jahrgang + Rechng_nr + Archiv_nr", " ", "INDEX"},  // 21
    {"         FAKT5", "  Jahrgang + Retzrest + Monat + Raten_typ + Abteilung", " ", "INDEX"},  // 22
    {"         FAKT6", "  Archiv_nr + Rate_zuord + Raten_typ", " ", "INDEX"},  // 23
    {nullptr, nullptr, nullptr, nullptr},  // 24
    {"4)  ANGEBOT.DBF ", "  ANGEBOTE-DATEI", "MEMO", ""},  // 25
    {"         ANGEB1", "  Archiv_nr + ( absteigend : Jahrgang + Monat + Rechng_nr )  1 x je Archiv-Nr.", " ", "INDEX"},  // 26
    {"         ANGEB2", "  Archiv_nr + ( absteigend : Jahrgang + Monat + Rechng_nr", " ", "INDEX"},  // 27
    {"         ANGEB3", "  Jahrgang + Rechng_nr + Archiv_nr )  1 x je Archiv-Nr.", " ", "INDEX"},  // 28
    {"         ANGEB4", "  Jahrgang + Rechng_nr + Archiv_nr", " ", "INDEX"},  // 29
    {"         ANGEB5", "  Jahrgang + Retzrest + Monat + Raten_typ + Abteilung", " ", "INDEX"},  // 30
    {"         ANGEB6", "  Archiv_nr + Rate_zuord + Raten_typ", " ", "INDEX"},  // 31
    {nullptr, nullptr, nullptr, nullptr},  // 32
    {"5)  TERMIN.DBF ", "  TERMINE-DATEI", "MEMO", ""},  // 33
    {"         TERMIN", " termin_von + rueckruf + dringend", " ", "INDEX"},  // 34
    {nullptr, nullptr, nullptr, nullptr},  // 35
    {"6)  SYSHILFE.DBF", "  HILFE-DATEI", " ", ""},  // 36
    {"        SYSHILF1", "  Idnummer + Kopfzeile", "", "INDEX"},  // 37
    {"        SYSHILF2", "  Kopfzeile + Idnummer", "", "INDEX"},  // 38
    {nullptr, nullptr, nullptr, nullptr},  // 39
    {"7)  SOFTWARE.DBF ", "  SOFTWARE-DATEI", "", ""},  // 40
    {"         SOFTWAR1", "  Archiv_nr", " ", "INDEX"},  // 41
    {"         SOFTWAR2", "  Produkt + Wart_beg", " ", "INDEX"},  // 42
    {"         SOFTWAR3", "  Produkt + Monat + Jahr", " ", "INDEX"},  // 43
    {"         SOFTWAR4", "  Schulname1+ Plzschule", " ", "INDEX"},  // 44
    {"         SOFTWAR5", "  Kaufdatum", " ", "INDEX"},  // 45
    {"         SOFTWAR6", "  Wart_beg", " ", "INDEX"},  // 46
    {"         SOFTWAR7", "  Produkt + Letztvers  ( 1 x je Produkt )", " ", "INDEX"},  // 47
    {"         SOFTWAR8", "  Merker", " ", "INDEX"},  // 48
    {"         SOFTWAR9", "  Gpkuerzel + Lizenznr", " ", "INDEX"},  // 49
    {nullptr, nullptr, nullptr, nullptr},  // 50
    {"8)  ANWENDER.DBF ", "  KONTAKTE-DATEI", " ", ""},  // 51
    {"         ANWEND1", "  Archiv_nr + Sortierung", " ", "INDEX"},  // 52
    {"         ANWEND2", "  Schulname1", " ", "INDEX"},  // 53
    {"         ANWEND3", "  Kontname + Archiv_nr", " ", "INDEX"},  // 54
    {nullptr, nullptr, nullptr, nullptr},  // 55
    {"9)  FILTER.DBF", "  FILTER-DATEI", "", ""},  // 56
    {"         FILTER1", "  Nummer", " ", "INDEX"},  // 57
    {"         FILTER2", "  Bezeichng", " ", "INDEX"},  // 58
    {nullptr, nullptr, nullptr, nullptr},  // 59
    {"10)  ZEKTRAG.DBF ", "  SCHULTR\xC4GER-DATEI", " ", ""},  // 60
    {"         ZEKTRAG1", "  Bezeichng1 + Ort", " ", "INDEX"},  // 61
    {"         ZEKTRAG2", "  PLZ", " ", "INDEX"},  // 62
    {"         ZEKTRAG3", "  Ort + Bezeichng1", " ", "INDEX"},  // 63
    {"         ZEKTRAG4", "  Sachbearb", " ", "INDEX"},  // 64
    {nullptr, nullptr, nullptr, nullptr},  // 65
    {"11)  STATFILT.DBF", "  STATISTIK-FILTER", " ", ""},  // 66
    {"         STATFILT1", "  Nummer", " ", "INDEX"},  // 67
    {"         STATFILT2", "  Bezeichng", " ", "INDEX"},  // 68
    {nullptr, nullptr, nullptr, nullptr},  // 69
    {"12)  ETIKETT.DBF", "  ETIKETTEN-DATEI", " ", ""},  // 70
    {"         ETIKETT1", "  Name", " ", "INDEX"},  // 71
    {nullptr, nullptr, nullptr, nullptr},  // 72
    {"13)  STATIST.DBF", "  STATISTIK-DATEI", " ", ""},  // 73
    {"        STATIST1", "  Gruppe + Datum", " ", "INDEX"},  // 74
    {nullptr, nullptr, nullptr, nullptr},  // 75
    {"14)  USER.DBF", "  BENUTZER-DATEI", " ", ""},  // 76
    {nullptr, nullptr, nullptr, nullptr},  // 77
    {"15)  STAFFEL.DBF", "  STAFFEL-PREISE", " ", " "},  // 78
    {nullptr, nullptr, nullptr, nullptr},  // 79
    {"16)  SYSINFO.DBF", "  SYSTEM-INFORMATIONEN", " ", " "},  // 80
    {nullptr, nullptr, nullptr, nullptr},  // 81
};

}  // namespace dbs::app::table_list_data
