// The tag catalogue: for each of the thirteen tables with tags, the tags its
// builder creates, in creation order.
#include "app/tags_data.h"

namespace dbs::app::tags_data {

// Each row holds name, key text, evaluator text (nullptr means the key text itself is compiled),
// unique, descending, meter and caption. Rows run in creation order, and meter is the percentage
// reached once that tag exists, so the last tag of a group carries 100: PRODUKT reaches 50 after
// PROD1 and 100 after PROD2.
constexpr RawTag kProduktTags[] = {
    {"PROD1", "LOWER(leistart) + str(leistnr) + str(produkt_nr)",
     nullptr, /*unique=*/false, /*descending=*/false, 50, "Index-Aufbau Datei :   PROD1.cdx"},
    {"PROD2", "LOWER(produkt)",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   PROD2.cdx"},
};

// LOWER around a concatenation, as in ZEKKART1 and ZEKKART3, folds the case of the whole joined
// value, so a seek value has to be lower case to match. ZEKKART7 is this table's only tag built
// descending.
constexpr RawTag kZekkartTags[] = {
    {"ZEKKART1", "LOWER(schulname1 + telefonsch)",
     nullptr, /*unique=*/false, /*descending=*/false, 14, "Index-Aufbau Datei :   ZEKKART1.CDX"},
    {"ZEKKART2", "LOWER(plzschule)",
     nullptr, /*unique=*/false, /*descending=*/false, 28, "Index-Aufbau Datei :   ZEKKART2.CDX"},
    {"ZEKKART3", "LOWER(ortschule + schultyp)",
     nullptr, /*unique=*/false, /*descending=*/false, 42, "Index-Aufbau Datei :   ZEKKART3.CDX"},
    {"ZEKKART4", "LOWER(archiv_nr)",
     nullptr, /*unique=*/false, /*descending=*/false, 58, "Index-Aufbau Datei :   ZEKKART4.CDX"},
    {"ZEKKART5", "LOWER(telanlage)",
     nullptr, /*unique=*/false, /*descending=*/false, 70, "Index-Aufbau Datei :   ZEKKART5.CDX"},
    {"ZEKKART6", "LOWER(strassesch)",
     nullptr, /*unique=*/false, /*descending=*/false, 84, "Index-Aufbau Datei :   ZEKKART6.CDX"},
    {"ZEKKART7", "rueckruf",
     nullptr, /*unique=*/false, /*descending=*/true, 100, "Index-Aufbau Datei :  ZEKKART7.CDX"},
};

// FAKT1 and FAKT2 share one key, but FAKT1 is unique: it keeps one entry per key value, while
// FAKT2 keeps every record. FAKT3 and FAKT4 pair the same way and are built descending over the
// whole key, whereas DESCEND() in FAKT1 and FAKT2 inverts only the part after the archive number.
// The meter climbs 17, 34, 51, 68, 84, 100.
constexpr RawTag kFakturaTags[] = {
    {"FAKT1", "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)",
     nullptr, /*unique=*/true, /*descending=*/false, 17, "Index-Aufbau Datei :   FAKT1.cdx"},
    {"FAKT2", "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)",
     nullptr, /*unique=*/false, /*descending=*/false, 34, "Index-Aufbau Datei :   FAKT2.cdx"},
    {"FAKT3", "STR(jahrgang) + rechng_nr + archiv_nr",
     nullptr, /*unique=*/true, /*descending=*/true, 51, "Index-Aufbau Datei :   FAKT3.cdx"},
    {"FAKT4", "STR(jahrgang) + rechng_nr + archiv_nr",
     nullptr, /*unique=*/false, /*descending=*/true, 68, "Index-Aufbau Datei :   FAKT4.cdx"},
    {"FAKT5", "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)",
     nullptr, /*unique=*/false, /*descending=*/false, 84, "Index-Aufbau Datei :   FAKT5.cdx"},
    {"FAKT6", "LOWER(archiv_nr) + rate_zuord + raten_typ",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   FAKT6.cdx"},
};

// ANGEBOT repeats the FAKTURA layout of keys, unique and descending flags and meters under ANGEB
// names. The key texts are stored exactly as written, so their letter case (STR) differs from
// FAKT1 and FAKT2 (str).
constexpr RawTag kAngebotTags[] = {
    {"ANGEB1", "LOWER(archiv_nr) + DESCEND(STR(jahrgang) + STR(monat) + rechng_nr)",
     nullptr, /*unique=*/true, /*descending=*/false, 17, "Index-Aufbau Datei :   ANGEB1.cdx"},
    {"ANGEB2", "LOWER(archiv_nr) + DESCEND(STR(jahrgang) + STR(monat) + rechng_nr)",
     nullptr, /*unique=*/false, /*descending=*/false, 34, "Index-Aufbau Datei :   ANGEB2.cdx"},
    {"ANGEB3", "STR(jahrgang) + rechng_nr + archiv_nr",
     nullptr, /*unique=*/true, /*descending=*/true, 51, "Index-Aufbau Datei :   ANGEB3.cdx"},
    {"ANGEB4", "STR(jahrgang) + rechng_nr + archiv_nr",
     nullptr, /*unique=*/false, /*descending=*/true, 68, "Index-Aufbau Datei :   ANGEB4.cdx"},
    {"ANGEB5", "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)",
     nullptr, /*unique=*/false, /*descending=*/false, 84, "Index-Aufbau Datei :   ANGEB5.cdx"},
    {"ANGEB6", "LOWER(archiv_nr) + rate_zuord + raten_typ",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   ANGEB6.cdx"},
};

// This is the only tag with a separate evaluator text. The stored key text uses dtoc, but
// EvaluatorText() returns key_eval, so the keys are computed with DTOS. DTOS gives the date as
// YYYYMMDD whatever the date format, which sorts chronologically.
constexpr RawTag kTerminTags[] = {
    {"TERMIN1", "LOWER(TERMIN_VON) + dtoc(RUECKRUF) + str(DRINGEND)",
     "LOWER(TERMIN_VON) + DTOS(RUECKRUF) + STR(DRINGEND)", /*unique=*/false, /*descending=*/true, 100, "Index-Aufbau Datei :   TERMIN.cdx"},
};

// The blank after SYSHILF2's key text is part of the stored text, since the catalogue keeps key
// texts exactly. Trimming it would change the text passed to the tag.
constexpr RawTag kSyshilfeTags[] = {
    {"SYSHILF1", "STR(idnummer) + LOWER(kopfzeile)",
     nullptr, /*unique=*/false, /*descending=*/false, 50, "Index-Aufbau Datei :   SYSHILF1.cdx"},
    {"SYSHILF2", "LOWER(kopfzeile) + STR(idnummer) ",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   SYSHILF2.cdx"},
};

// SOFTWAR2 and SOFTWAR6 take seven characters from position 4 of DTOC. Under the DD.MM.YYYY format
// the bench tools set, that is the MM.YYYY part, so these keys, like SOFTWAR5, depend on the date
// format in force at build time. SOFTWAR7 is the group's only unique tag.
constexpr RawTag kSoftwareTags[] = {
    {"SOFTWAR1", "LOWER(archiv_nr)",
     nullptr, /*unique=*/false, /*descending=*/false, 11, "Index-Aufbau Datei :   SOFTWAR1.cdx"},
    {"SOFTWAR2", "LOWER(produkt) + SUBSTR(DTOC(wart_beg),4,7)",
     nullptr, /*unique=*/false, /*descending=*/false, 22, "Index-Aufbau Datei :   SOFTWAR2.cdx"},
    {"SOFTWAR3", "LOWER(produkt) + STR(monat) + STR(jahr)",
     nullptr, /*unique=*/false, /*descending=*/false, 33, "Index-Aufbau Datei :   SOFTWAR3.cdx"},
    {"SOFTWAR4", "LOWER(schulname1) + plzschule",
     nullptr, /*unique=*/false, /*descending=*/false, 44, "Index-Aufbau Datei :   SOFTWAR4.cdx"},
    {"SOFTWAR5", "DTOC(kaufdatum)",
     nullptr, /*unique=*/false, /*descending=*/false, 55, "Index-Aufbau Datei :   SOFTWAR5.cdx"},
    {"SOFTWAR6", "SUBSTR(DTOC(kaufdatum),4,7)",
     nullptr, /*unique=*/false, /*descending=*/false, 66, "Index-Aufbau Datei :   SOFTWAR6.cdx"},
    {"SOFTWAR7", "LOWER(produkt + SUBSTR(letztvers,1,2))",
     nullptr, /*unique=*/true, /*descending=*/false, 77, "Index-Aufbau Datei :   SOFTWAR7.cdx"},
    {"SOFTWAR8", "LOWER(merker)",
     nullptr, /*unique=*/false, /*descending=*/false, 88, "Index-Aufbau Datei :   SOFTWAR8.cdx"},
    {"SOFTWAR9", "LOWER(gpkuerzel + STR(lizenznr) )",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   SOFTWAR9.cdx"},
};

// With three tags the meter moves 33, 66, 100. ANWEND3 lowers kontname and archiv_nr joined.
constexpr RawTag kAnwenderTags[] = {
    {"ANWEND1", "LOWER(archiv_nr) + STR(sortierung)",
     nullptr, /*unique=*/false, /*descending=*/false, 33, "Index-Aufbau Datei :   ANWEND1.cdx"},
    {"ANWEND2", "LOWER(schulname1)",
     nullptr, /*unique=*/false, /*descending=*/false, 66, "Index-Aufbau Datei :   ANWEND2.cdx"},
    {"ANWEND3", "LOWER(kontname + archiv_nr)",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   ANWEND3.cdx"},
};

// FILTER2 keys only the first ten characters of the lowered bezeichng, so records that differ only
// later in that field share a key.
constexpr RawTag kFilterTags[] = {
    {"FILTER1", "LOWER(nummer)",
     nullptr, /*unique=*/false, /*descending=*/false, 50, "Index-Aufbau Datei :   FILTER1.cdx"},
    {"FILTER2", "SUBSTR(LOWER(bezeichng), 1, 10 )",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   FILTER2.cdx"},
};

constexpr RawTag kZektragTags[] = {
    {"ZEKTRAG1", "LOWER(bezeichng1 + ort )",
     nullptr, /*unique=*/false, /*descending=*/false, 25, "Index-Aufbau Datei :   ZEKTRAG1.cdx"},
    {"ZEKTRAG2", "LOWER(plz)",
     nullptr, /*unique=*/false, /*descending=*/false, 50, "Index-Aufbau Datei :   ZEKTRAG2.cdx"},
    {"ZEKTRAG3", "LOWER(ort)",
     nullptr, /*unique=*/false, /*descending=*/false, 75, "Index-Aufbau Datei :   ZEKTRAG3.cdx"},
    {"ZEKTRAG4", "LOWER(sachbearb)",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   ZEKTRAG4.cdx"},
};

// This matches the FILTER layout, except that STAFILT2 keys the whole lowered bezeichng.
constexpr RawTag kStatfiltTags[] = {
    {"STAFILT1", "LOWER(nummer)",
     nullptr, /*unique=*/false, /*descending=*/false, 50, "Index-Aufbau Datei :   STAFILT1.cdx"},
    {"STAFILT2", "LOWER(bezeichng)",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   STAFILT2.cdx"},
};

// Groups with a single tag, here and below, reach 100 on that tag alone.
constexpr RawTag kEtikettTags[] = {
    {"ETIKETT1", "LOWER(name)",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   ETIKETT1.cdx"},
};

// STATIST1 joins gruppe with DTOC(datum) before lowering, so its keys follow the date format in
// force when the tag is built.
constexpr RawTag kStatistTags[] = {
    {"STATIST1", "LOWER(gruppe + DTOC(datum))",
     nullptr, /*unique=*/false, /*descending=*/false, 100, "Index-Aufbau Datei :   STATIST1.cdx"},
};

// There is one row per group, in order "1" to "13": code, table, builder, CDX file, memo check,
// missing-memo text, tag array and count. Only groups 1 to 5 check for a memo file and carry a
// text naming it; groups 6 to 13 pass nullptr, as RawGroup allows without a memo check. std::size
// supplies each count, so adding a tag row needs no edit here. The bound 13 must match the extern
// declaration.
const RawGroup kGroups[13] = {
    {"1", "PRODUKT.DBF", "NEU_IND1", "PRODUKT.CDX", true, "Die Datei : PRODUKT.fpt  fehlt !", kProduktTags, std::size(kProduktTags)},
    {"2", "ZEKKART.DBF", "NEU_IND2", "ZEKKART.CDX", true, "Die Datei : ZEKKART.fpt  fehlt !", kZekkartTags, std::size(kZekkartTags)},
    {"3", "FAKTURA.DBF", "NEU_IND3", "FAKTURA.CDX", true, "Die Datei : FAKTURA.fpt  fehlt !", kFakturaTags, std::size(kFakturaTags)},
    {"4", "ANGEBOT.DBF", "NEU_IND4", "ANGEBOT.CDX", true, "Die Datei : ANGEBOT.fpt  fehlt !", kAngebotTags, std::size(kAngebotTags)},
    {"5", "TERMIN.DBF", "NEU_IND5", "TERMIN.CDX", true, "Die Datei : TERMIN.fpt  fehlt !", kTerminTags, std::size(kTerminTags)},
    {"6", "SYSHILFE.DBF", "NEU_IND6", "SYSHILFE.CDX", false, nullptr, kSyshilfeTags, std::size(kSyshilfeTags)},
    {"7", "SOFTWARE.DBF", "NEU_IND7", "SOFTWARE.CDX", false, nullptr, kSoftwareTags, std::size(kSoftwareTags)},
    {"8", "ANWENDER.DBF", "NEU_IND8", "ANWENDER.CDX", false, nullptr, kAnwenderTags, std::size(kAnwenderTags)},
    {"9", "FILTER.DBF", "NEU_IND9", "FILTER.CDX", false, nullptr, kFilterTags, std::size(kFilterTags)},
    {"10", "ZEKTRAG.DBF", "NEU_IND10", "ZEKTRAG.CDX", false, nullptr, kZektragTags, std::size(kZektragTags)},
    {"11", "STATFILT.DBF", "NEU_IND11", "STATFILT.CDX", false, nullptr, kStatfiltTags, std::size(kStatfiltTags)},
    {"12", "ETIKETT.DBF", "NEU_IND12", "ETIKETT.CDX", false, nullptr, kEtikettTags, std::size(kEtikettTags)},
    {"13", "STATIST.DBF", "NEU_IND13", "STATIST.CDX", false, nullptr, kStatistTags, std::size(kStatistTags)},
};

}  // namespace dbs::app::tags_data
