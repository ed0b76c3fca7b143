/*
 * Builds the shared demo world and the helpers that the table generators call. The constructor
 * fills towns, staff, products, authorities and schools from one random stream derived from the
 * seed and "world". The helpers draw dates, times, phone numbers, streets, memo texts and log
 * entries from the caller's Rng and only read the world. Every text literal goes through W first,
 * so stored strings are Windows-1252 bytes. Dates are capped at ReferenceDay, so no generated
 * entry lies after it.
 */
#include "tools/demo/world.h"

#include <cstdlib>
#include <stdexcept>

#include "engine/core/date.h"
#include "platform/cp1252.h"

namespace dbs::demo {

int32_t ReferenceDay() {
  // Computed once on first call. Every date helper clamps against this day.
  static const int32_t day = JulianFromYmd(2024, 11, 29);
  return day;
}

// Picks a day in `year` from first to last, where last is capped at the reference day. For the
// reference year this means only days up to that day. A year that starts after the reference day
// returns the reference day itself.
int32_t DayIn(Rng& rng, int year) {
  int32_t first = JulianFromYmd(year, 1, 1);
  int32_t last = JulianFromYmd(year, 12, 31);
  if (last > ReferenceDay()) last = ReferenceDay();
  if (last < first) return ReferenceDay();
  return first + static_cast<int32_t>(rng.Below(static_cast<uint32_t>(last - first + 1)));
}

std::string OfficeTime(Rng& rng, bool seconds) {
  // Hours 7 to 17. Minutes come from Below(4) times 15, so they are always a quarter step: hour 9
  // with draw 2 gives "09:30". Seconds, when asked for, add a third pair of digits.
  int h = rng.Between(7, 17);
  int m = static_cast<int>(rng.Below(4)) * 15;
  std::string t = Digits(static_cast<uint64_t>(h), 2) + ":" + Digits(static_cast<uint64_t>(m), 2);
  if (seconds) t += ":" + Digits(rng.Below(60), 2);
  return t;
}

// Every demo literal passes through here. A literal that cannot be represented in Windows-1252
// throws while the World is being built, instead of giving wrong bytes in the tables.
std::string W(const char* utf8) {
  std::optional<std::string> s = platform::Utf8ToCp1252(utf8);
  if (!s) throw std::logic_error(std::string("demo text is not Windows-1252: ") + utf8);
  return *s;
}

// Turns Windows-1252 text into a lowercase ASCII form for mail addresses. The listed high bytes
// become two-letter spellings, and space, dot, parentheses and slash become a hyphen. Other bytes
// are dropped. For example, "Halle (Saale)" gives "halle-" at the space, the "(" adds nothing, ")"
// adds a hyphen after "saale", and the trim leaves "halle-saale".
std::string MailForm(const std::string& cp1252) {
  std::string out;
  for (unsigned char c : cp1252) {
    switch (c) {
      case 0xE4: case 0xC4: out += "ae"; break;
      case 0xF6: case 0xD6: out += "oe"; break;
      case 0xFC: case 0xDC: out += "ue"; break;
      case 0xDF: out += "ss"; break;
      case ' ': case '.': case '(': case ')': case '/':
        // A separator adds a hyphen only after some output and never right after another hyphen,
        // so runs like ") " collapse and no hyphen leads.
        if (!out.empty() && out.back() != '-') out += '-';
        break;
      default:
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += static_cast<char>(c);
        break;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Can return an empty string if the input has no letters or digits.
  return out;
}

// Pads with leading zeros to `width` but never cuts: Digits(7, 2) is "07", while Digits(123, 2)
// stays "123".
std::string Digits(uint64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

namespace {

// Converts each literal through W, so a non-Windows-1252 entry throws here.
std::vector<std::string> List(std::initializer_list<const char*> items) {
  std::vector<std::string> v;
  v.reserve(items.size());
  for (const char* s : items) v.push_back(W(s));
  return v;
}

// One kind of school: its type code, the name stems to pick from and the pupil range passed to
// Between.
struct SchoolKind {
  const char* typ;
  std::vector<const char*> names;
  int min_pupils, max_pupils;
};

// Built once. The constructor picks a kind by index, so changing the order or count changes which
// kind each seed yields.
const std::vector<SchoolKind>& Kinds() {
  static const std::vector<SchoolKind> kinds = {
      {"GY", {"Gymnasium", "Städtisches Gymnasium", "Bischöfliches Gymnasium",
              "Erzbischöfliches Gymnasium Marienberg", "Städt. Gymnasium"}, 500, 1400},
      {"RS", {"Realschule", "Städtische Realschule", "Private Realschule Schloß Überwasser"}, 300, 900},
      {"HS", {"Hauptschule", "Gemeinschaftshauptschule"}, 150, 500},
      {"GS", {"Grundschule", "Katholische Grundschule", "Gemeinschaftsgrundschule"}, 80, 400},
      {"GES", {"Gesamtschule", "Städtische Gesamtschule", "Integrierte Gesamtschule Süd-Nord"}, 700, 1800},
      {"BBS", {"Berufskolleg", "Berufsbildende Schulen", "Kaufmännische Schulen des Kreises"}, 800, 2500},
      {"FÖS", {"Förderschule", "Förderzentrum"}, 60, 250},
      {"OS", {"Oberschule", "Oberschule am Lönsweg"}, 300, 800},
  };
  return kinds;
}

// Draw order is fixed: gender, first name, surname, second surname, title. Any added draw shifts
// every later value of the shared stream.
Person MakePerson(Rng& rng, const std::vector<std::string>& male, const std::vector<std::string>& female,
                  const std::vector<std::string>& surnames) {
  Person p;
  // 55 percent women. The first name is then taken from the list that matches the gender.
  bool f = rng.Percent(55);
  p.geschlecht = f ? 'W' : 'M';
  p.vorname = f ? rng.Pick(female) : rng.Pick(male);
  p.name = rng.Pick(surnames);
  // 8 percent get a double-barrelled surname, which may repeat the same name.
  if (rng.Percent(8)) p.name += "-" + rng.Pick(surnames);
  p.anrede = f ? "Frau" : "Herr";
  uint32_t t = rng.Below(100);
  // A single draw: values below 12 give "Dr.", 12 and 13 give "Prof.", and the rest get no title.
  p.titel = t < 12 ? "Dr." : t < 14 ? "Prof." : "";
  return p;
}

}  // namespace

// All random choices below come from `rng` in sequence. Reordering, adding or removing a draw
// anywhere changes every later town, product, authority and school for the same seed.
World::World(uint64_t seed, uint32_t school_count) {
  Rng rng(DeriveSeed(seed, "world"));
  struct T {
    const char* name;
    const char* plz2;
    const char* land;
    const char* vorwahl;
  };
  static const T kTowns[] = {
      {"Köln", "50", "NRW", "0221"},         {"Düsseldorf", "40", "NRW", "0211"},
      {"Münster", "48", "NRW", "0251"},      {"Mönchengladbach", "41", "NRW", "02161"},
      {"Lüdenscheid", "58", "NRW", "02351"}, {"Gütersloh", "33", "NRW", "05241"},
      {"Jülich", "52", "NRW", "02461"},      {"München", "80", "BY", "089"},
      {"Nürnberg", "90", "BY", "0911"},      {"Würzburg", "97", "BY", "0931"},
      {"Fürth", "90", "BY", "0911"},         {"Günzburg", "89", "BY", "08221"},
      {"Göttingen", "37", "NDS", "0551"},    {"Lüneburg", "21", "NDS", "04131"},
      {"Osnabrück", "49", "NDS", "0541"},    {"Bückeburg", "31", "NDS", "05722"},
      {"Celle", "29", "NDS", "05141"},       {"Gießen", "35", "HE", "0641"},
      {"Fulda", "36", "HE", "0661"},         {"Rüsselsheim", "65", "HE", "06142"},
      {"Tübingen", "72", "BW", "07071"},     {"Lörrach", "79", "BW", "07621"},
      {"Überlingen", "88", "BW", "07551"},   {"Saarbrücken", "66", "SL", "0681"},
      {"Zweibrücken", "66", "RP", "06332"},  {"Neuwied", "56", "RP", "02631"},
      {"Lübeck", "23", "SH", "0451"},        {"Flensburg", "24", "SH", "0461"},
      {"Hamburg", "22", "HH", "040"},        {"Bremen", "28", "HB", "0421"},
      {"Jena", "07", "TH", "03641"},         {"Görlitz", "02", "SN", "03581"},
      {"Rostock", "18", "MV", "0381"},       {"Cottbus", "03", "BB", "0355"},
      {"Halle (Saale)", "06", "ST", "0345"}, {"Berlin", "10", "BE", "030"},
      {"Mülheim an der Ruhr", "45", "NRW", "0208"},
      {"Frankfurt am Main", "60", "HE", "069"},
  };
  // Only the town name goes through W. The postcode prefix, state and dialling code are stored as
  // given.
  for (const T& t : kTowns) towns.push_back({W(t.name), t.plz2, t.land, t.vorwahl});

  streets = List({"Mühlenweg", "Schulstraße", "Hauptstraße", "Am Bürgerpark", "Königsallee", "Gartenstraße",
                  "Lindenallee", "Bahnhofstraße", "Kirchplatz", "Grüner Weg", "Schloßstraße", "Jahnstraße",
                  "Südring", "Rosenstraße", "Talstraße", "Frühlingstraße", "Pfarrer-Müller-Straße",
                  "Große Bleiche", "Römerstraße", "Wörthstraße", "An der Schölzbachaue", "Fröbelweg"});
  std::vector<std::string> male = List({"Jürgen", "Günter", "Klaus", "Björn", "Jörg", "Hans-Peter", "Uwe",
                                        "Stefan", "Matthias", "Andreas", "Thomas", "Michael", "Rüdiger",
                                        "Dieter", "Frank", "Sönke", "Ömer", "Lutz"});
  std::vector<std::string> female = List({"Jutta", "Bärbel", "Ursula", "Käthe", "Sabine", "Anke", "Birgit",
                                          "Gisela", "Renate", "Monika", "Petra", "Claudia", "Dörte", "Heike",
                                          "Zoë", "Anna-Lena"});
  std::vector<std::string> surnames =
      List({"Müller", "Schröder", "Bäcker", "Krüger", "Köhler", "Günther", "Schäfer", "Hoffmann", "Weiß",
            "Groß", "Möller", "Jäger", "Böhm", "Schmitz", "Wagner", "Becker", "Zimmermann", "Lührs", "Kühn",
            "Dürr", "Fröhlich", "Mühlhäuser", "Schulz", "Peters", "Öztürk", "Meyer", "Meier", "Schmidt"});
  std::vector<std::string> honorees =
      List({"Am Mühlenberg", "Geschwister-Scholl-Schule", "Albert-Schweitzer-Schule", "Friedrich-Schiller",
            "Goethe-Schule", "Käthe-Kollwitz-Schule", "Anne-Frank", "Sophie-Scholl", "Marie-Curie",
            "Heinrich-Böll", "Gebrüder-Grimm", "Theodor-Heuss", "Clemens-Brentano", "Hölderlin", "Lessing",
            "St. Ursula", "Maria Königin", "Nikolaus-Kopernikus", "Wilhelm-Conrad-Röntgen", "Am Schloß",
            "Im Grünen", "An der Wöhrde", ""});
  sales_partners = List({"Nord", "Süd", "West", "Ost", "Mitte", "Direkt", "Händler", "Büro Köln", ""});
  months = List({"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
                 "November", "Dezember"});

  // Staff of the vendor: the names in the log fields and the users table.
  struct S {
    const char* login;
    const char* initials;
  };
  static const S kStaff[] = {{"MKOCH", "MK"},   {"ASCHÄFER", "AS"}, {"JMÜLLER", "JM"}, {"BKRÜGER", "BK"},
                             {"TWEISS", "TW"},  {"SGROSS", "SG"},   {"HPETERS", "HP"}, {"ADMIN", "AD"},
                             {"KLÜHRS", "KL"},  {"RDÜRR", "RD"}};
  // Stations are numbered PC-01, PC-02 and so on in table order, and each password is six digits.
  int station = 1;
  for (const S& s : kStaff) {
    Staff st;
    st.login = W(s.login);
    st.initials = s.initials;
    st.station = "PC-" + Digits(static_cast<uint64_t>(station++), 2);
    st.password = Digits(rng.Next() % 1000000, 6);
    staff.push_back(st);
  }

  // Products of the vendor: software, maintenance, services, licences.
  struct P {
    const char* name;
    const char* kurz;
    const char* art;
    int euro;
    int abt;
  };
  static const P kProducts[] = {
      {"Stundenplan 2000 Einzelplatz", "Stundenplan", "S", 990, 1},
      {"Stundenplan 2000 Netzwerkversion für bis zu 10 Arbeitsplätze", "Stundenplan Netz", "S", 1890, 1},
      {"Vertretungsplan Modul", "Vertretung", "S", 590, 1},
      {"Kursplanung Oberstufe", "Kursplanung", "S", 790, 1},
      {"Klausurplaner", "Klausuren", "S", 390, 1},
      {"Notenverwaltung und Zeugnisdruck", "Noten", "S", 690, 2},
      {"Infobildschirm für das Foyer", "Infobildschirm", "S", 450, 2},
      {"Pausenaufsichten", "Pausen", "S", 190, 1},
      {"Raumbelegung und Ressourcen", "Räume", "S", 290, 2},
      {"Fächerwahl Oberstufe", "Fächerwahl", "S", 350, 2},
      {"Wartungsvertrag Stundenplan (jährlich)", "Wartung SP", "W", 240, 3},
      {"Update-Abo Vertretungsplan", "Update VP", "W", 150, 3},
      {"Telefon-Hotline Jahrespauschale", "Hotline", "W", 180, 3},
      {"Schulung vor Ort (Tagessatz)", "Schulung", "D", 750, 3},
      {"Datenübernahme aus Fremdsystem", "Datenübern.", "D", 350, 3},
      {"Seminar Stundenplanung für Einsteiger", "Seminar 1", "D", 280, 3},
      {"Seminar Vertretungsplanung für Fortgeschrittene", "Seminar 2", "D", 320, 3},
      {"Lizenzerweiterung Abteilung", "Liz. Abt.", "L", 290, 4},
      {"Lizenz Mehrwertmodul Elternsprechtag", "Liz. Eltern", "L", 120, 4},
      {"Lizenz Studienplan", "Liz. Studien", "L", 160, 4},
  };
  int nr = 101;
  // One counter per first letter of the kind code, so leistnr runs 1, 2, 3 separately within S, W,
  // D and L. For example, the first W product gets 1 even though ten S products come before it.
  int leistnr[128] = {};
  for (const P& p : kProducts) {
    Product pr;
    pr.name = W(p.name);
    pr.kurz = W(p.kurz);
    pr.leistart = p.art;
    pr.leistnr = ++leistnr[static_cast<unsigned char>(p.art[0])];
    pr.nr = nr;
    // Product numbers start at 101 and rise by 1 to 7 each time, so they ascend with gaps.
    nr += 1 + static_cast<int>(rng.Below(7));
    pr.vk_cents = int64_t{p.euro} * 100;
    // Rental price is a quarter of the sale price.
    pr.leih_cents = pr.vk_cents / 4;
    // Update price is 30 percent of the sale price, rounded down to a multiple of 5 cents by
    // integer division. For 990 euro that gives 99000 * 3 / 10 = 29700 cents.
    pr.upd_cents = pr.vk_cents * 3 / 10 / 5 * 5;
    pr.vers = std::to_string(rng.Between(3, 9)) + "." + std::to_string(rng.Below(10));
    pr.abteilung = p.abt;
    pr.liz_gruppe = static_cast<int>(rng.Between(1, 12));
    products.push_back(pr);
  }

  sentences = List({
      "Rückruf erbeten wegen Lizenzverlängerung.",
      "Schulleiter möchte ein Angebot für das Update über drei Jahre.",
      "Die Datenübernahme aus dem Altsystem ist abgeschlossen.",
      "Rechnung wurde per Fax an das Sekretariat geschickt.",
      "Zahlung in zwei Raten vereinbart, erste Rate über 450,00 € am 15.03.",
      "Kunde hat Probleme beim Druck der Vertretungspläne.",
      "Hotline: Fehlermeldung beim Öffnen der Kursplanung, Index neu aufgebaut.",
      "Schulträger übernimmt die Kosten erst im nächsten Haushaltsjahr.",
      "Bitte Ansprechpartnerin direkt anrufen, nicht über die Zentrale.",
      "Vorführung im Lehrerzimmer am Dienstag, 14:00 Uhr; Beamer ist vorhanden.",
      "Gutschrift für die doppelt berechnete Wartung erstellt.",
      "Mahnung zurückgestellt, die Schule wartet auf die Zuweisung der Mittel.",
      "Größere Schule mit über 1.200 Schülern, Interesse an der Netzwerkversion.",
      "Übergabe der Lizenzschlüssel erst nach Zahlungseingang.",
      "Testversion läuft bis Ende des Monats, danach nachfragen.",
      "Seminarteilnahme für zwei Kolleginnen bestätigt.",
      "Stellv. Schulleiter (Hr. Köhler) ist für die Stundenplanung zuständig.",
      "Neue Telefonanlage, Durchwahl des Sekretariats hat sich geändert.",
      "Angebot über 3 Arbeitsplätze à 189,00 € zzgl. MwSt. verschickt.",
      "Fördermittel aus dem Digitalpakt beantragt; Entscheidung im Frühjahr.",
      "Lehrerkollegium wünscht eine Einführung für „Neulinge“ – Termin folgt.",
      "Schüler-ID-Übernahme fehlerhaft: Sonderzeichen (ß, ä) in Namen prüfen.",
  });
  help_topics = List({"Rechnung erstellen", "Angebot in Rechnung übernehmen", "Datensicherung",
                      "Schulen suchen und filtern", "Termine verwalten", "Lizenzen verlängern",
                      "Etiketten drucken", "Statistik auswerten", "Benutzer anlegen", "Filter definieren",
                      "Staffelpreise pflegen", "Mahnwesen", "Ratenzahlung", "Export nach Excel",
                      "Serienbrief mit Word", "Index-Aufbau und Konvertierung", "Währungsumstellung"});
  filter_names = List({"Alle Gymnasien in NRW", "Kunden mit offenen Posten", "Rückrufe diese Woche",
                       "Schulen über 800 Schüler", "Interessenten ohne Termin", "Wartungsverträge läuft aus",
                       "Grundschulen Süd", "Seminarteilnehmer", "Schulträger ohne Ansprechpartner",
                       "Testversionen abgelaufen", "Etiketten Weihnachtspost", "Lizenzen vor 2018"});
  filter_exprs = List({"LAND = 'NRW' .AND. SCHULTYP = 'GY'", "OFFEN .AND. RETZREST > 0",
                       "RUECKRUF >= DATE() .AND. RUECKRUF <= DATE() + 7", "SCHUELER >= 800",
                       "STATUS = 'Interes' .AND. EMPTY(RUECKRUF)", "WART_END < DATE() + 30",
                       "SCHULTYP = 'GS' .AND. LAND $ 'BY BW'", "SEMINAR", "EMPTY(TR_SACHB)",
                       "TEST_BIS < DATE()", "'Gymnasium' $ SCHULNAME1", "YEAR(KAUFDATUM) < 2018"});

  // School authorities: one per town and kind of body.
  static const char* kBodies[] = {"Stadt", "Kreis", "Landkreis", "Bezirksregierung", "Erzbistum"};
  // Two authorities per town, appended in town order. Authority 2*i + k therefore belongs to town
  // i, which the schools' traeger relies on.
  for (size_t i = 0; i < towns.size(); ++i) {
    for (int k = 0; k < 2; ++k) {
      const Town& t = towns[i];
      Authority a;
      // The body name rotates through kBodies. Town 0 gets "Stadt" and "Bezirksregierung" (index
      // 3). Town 4 gets "Erzbistum" (index 4) and "Landkreis" (7 % 5 = 2).
      a.bez1 = W(kBodies[(i + static_cast<size_t>(k) * 3) % 5]) + " " + t.name;
      a.bez2 = k == 0 ? W("Schulverwaltungsamt") : W("Amt für Schule und Weiterbildung");
      a.telefon = Phone(rng, t);
      a.fax = Phone(rng, t);
      a.email = "schulamt@" + MailForm(t.name) + ".de";
      a.strasse = Street(rng);
      // 60 percent get a PO box, written as five digits, a space and two digits.
      a.postfach = rng.Percent(60) ? Digits(rng.Next() % 100000, 5) + " " + Digits(rng.Below(100), 2) : "";
      // The postcode is the town's two-digit prefix plus three random digits.
      a.plz = t.plz2 + Digits(rng.Below(1000), 3);
      a.ort = t.name;
      a.sachb = MakePerson(rng, male, female, surnames);
      a.sachb1 = MakePerson(rng, male, female, surnames);
      // The second contact's mail uses only their surname, not the first name.
      a.email1 = MailForm(a.sachb1.name) + "@" + MailForm(t.name) + ".de";
      a.telefon1 = Phone(rng, t);
      a.handy = rng.Percent(50) ? "01" + std::to_string(rng.Between(51, 79)) + "/" + Digits(rng.Next() % 10000000, 7)
                                : "";
      a.handy1 = rng.Percent(30) ? "0171/" + Digits(rng.Next() % 10000000, 7) : "";
      a.durchwahl = Digits(rng.Below(1000), 3);
      a.durchwahl1 = rng.Percent(50) ? Digits(rng.Below(1000), 3) : "";
      a.in_schule = static_cast<int>(rng.Below(3));
      authorities.push_back(a);
    }
  }

  // The customers.
  static const char* kStatus[] = {"Kunde", "Kunde", "Kunde", "Interes", "Test", "Ex-Kd"};
  static const char* kFunctions[] = {"SL", "StvSL", "Sekr.", "Koord", "Admin", "Fachl"};
  static const char* kMeaning[] = {"A-Kunde", "B-Kunde", "C-Kunde", "Presse", ""};
  // At least 40 schools are made. CustomerOf relies on this to keep its regular-customer range
  // inside the list.
  uint32_t n = school_count < 40 ? 40 : school_count;
  schools.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    School s;
    // Each school gets its own block of three numbers plus an offset of 0 to 2. School 5 gets
    // 10015 to 10017, so numbers rise and stay distinct while they remain below 100000.
    s.archiv_nr = Digits((10000 + uint64_t{i} * 3 + rng.Below(3)) % 100000, 5);
    const SchoolKind& kind = Kinds()[rng.Below(static_cast<uint32_t>(Kinds().size()))];
    s.town = static_cast<int>(rng.Below(static_cast<uint32_t>(towns.size())));
    const Town& t = towns[static_cast<size_t>(s.town)];
    s.typ = W(kind.typ);
    s.name1 = W(kind.names[rng.Below(static_cast<uint32_t>(kind.names.size()))]);
    s.name2 = rng.Pick(honorees);
    s.telefon = Phone(rng, t);
    s.fax = rng.Percent(80) ? Phone(rng, t) : "";
    s.email = rng.Percent(85) ? "sekretariat@" + MailForm(s.typ) + "-" + MailForm(t.name) + ".de" : "";
    s.strasse = Street(rng);
    s.plz = t.plz2 + Digits(rng.Below(1000), 3);
    s.ort = t.name;
    s.land = t.land;
    // Made from the first two bytes of the type code, the first three of the town's mail form and
    // two digits, then upper-cased. Type GY in Köln gives "GY" + "koe" + "07", which becomes
    // "GYKOE07". Only a to z are changed.
    s.gpkuerzel = s.typ.substr(0, 2) + MailForm(t.name).substr(0, 3) + Digits(rng.Below(100), 2);
    for (char& c : s.gpkuerzel)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Six digits from 100000 upward, then one more digit, so always seven characters.
    s.schulnr = Digits(100000 + rng.Next() % 900000, 6) + std::to_string(rng.Below(10));
    s.vpartner = rng.Pick(sales_partners);
    s.pausen = std::to_string(rng.Between(1, 3)) + " Pausen " + std::to_string(rng.Between(15, 25)) + "min";
    // About 20 percent "J". Of the rest, half get "N" and half stay empty.
    s.tester = rng.Percent(20) ? "J" : rng.Percent(50) ? "N" : "";
    // 97 percent "D". The rest are split between "A" and "CH" by a second draw.
    s.nation = rng.Percent(97) ? "D" : rng.Percent(50) ? "A" : "CH";
    s.telanlage = rng.Percent(40) ? Phone(rng, t) : "";
    // "Kunde" fills three of the six slots, so about half of the schools are customers.
    s.status = kStatus[rng.Below(6)];
    s.schueler = rng.Between(kind.min_pupils, kind.max_pupils);
    s.kontakt = MakePerson(rng, male, female, surnames);
    s.kontfunkt = kFunctions[rng.Below(6)];
    // The contact number always has a six-digit local part, unlike Phone.
    s.konttel = t.vorwahl + "/" + Digits(rng.Next() % 1000000, 6);
    s.kontfax = rng.Percent(30) ? Phone(rng, t) : "";
    s.kontemail = rng.Percent(60) ? MailForm(s.kontakt.vorname) + "." + MailForm(s.kontakt.name) + "@schule-" +
                                        MailForm(t.name) + ".de"
                                  : "";
    s.kontbedeu = kMeaning[rng.Below(5)];
    // Points at one of the two authorities of the school's town, following the 2*i + k layout
    // built above.
    s.traeger = static_cast<int>(static_cast<size_t>(s.town) * 2 + rng.Below(2));
    schools.push_back(std::move(s));
  }
}

// Every other pick comes from the first n/10 + 1 schools. With 40 schools, half the picks fall on
// schools 0 to 4, so those recur as regular customers.
const School& World::CustomerOf(Rng& rng) const {
  // Half of the picks go to the first tenth of the schools: regular customers.
  uint32_t n = static_cast<uint32_t>(schools.size());
  // n is at least 40 (see the constructor), so n / 10 + 1 stays inside the list.
  if (rng.Percent(50)) return schools[rng.Below(n / 10 + 1)];
  return schools[rng.Below(n)];
}

// Takes one contact and may replace the first name with another contact's. The swap happens only
// when the genders match, so salutation and first name stay consistent.
Person World::RandomPerson(Rng& rng) const {
  const School& s = schools[rng.Below(static_cast<uint32_t>(schools.size()))];
  Person p = s.kontakt;
  // Mix first names and surnames of different contacts.
  const School& o = schools[rng.Below(static_cast<uint32_t>(schools.size()))];
  if (o.kontakt.geschlecht == p.geschlecht) p.vorname = o.kontakt.vorname;
  return p;
}

// Dialling code, slash, one digit from 2 to 9, then five digits. 30 percent add an extension of 0
// to 99, for example "0221/312345-7".
std::string World::Phone(Rng& rng, const Town& t) const {
  return t.vorwahl + "/" + std::to_string(rng.Between(2, 9)) + Digits(rng.Next() % 100000, 5) +
         (rng.Percent(30) ? "-" + std::to_string(rng.Between(0, 99)) : "");
}

// House numbers 1 to 180. 10 percent get a letter suffix counted from 'a'.
std::string World::Street(Rng& rng) const {
  std::string s = rng.Pick(streets) + " " + std::to_string(rng.Between(1, 180));
  if (rng.Percent(10)) s += static_cast<char>('a' + rng.Below(4));
  return s;
}

// Two draws: the first decides empty against `empty_percent`, and the second picks the size.
// Document memos are never kHuge (60/37/3 percent). Others split 50/35/13/2 percent.
MemoSize World::RandomMemoSize(Rng& rng, uint32_t empty_percent, bool documents) const {
  uint32_t r = rng.Below(100);
  if (r < empty_percent) return MemoSize::kEmpty;
  r = rng.Below(100);
  if (documents) return r < 60 ? MemoSize::kShort : r < 97 ? MemoSize::kMedium : MemoSize::kLong;
  if (r < 50) return MemoSize::kShort;
  if (r < 85) return MemoSize::kMedium;
  if (r < 98) return MemoSize::kLong;
  return MemoSize::kHuge;
}

// kShort is one sentence. Longer sizes append sentences until the target length is reached, so the
// result can pass the target by up to two sentences. The loop always ends because every sentence
// is non-empty.
std::string World::MemoText(Rng& rng, MemoSize size) const {
  std::string out;
  size_t target = 0;
  switch (size) {
    case MemoSize::kEmpty: return out;
    case MemoSize::kShort: return rng.Pick(sentences);
    case MemoSize::kMedium: target = 100 + rng.Below(500); break;
    case MemoSize::kLong: target = 1000 + rng.Below(3000); break;
    case MemoSize::kHuge: target = 8000 + rng.Below(12000); break;
  }
  while (out.size() < target) {
    // Lines are joined with CRLF, and 15 percent of the breaks are a blank line.
    if (!out.empty()) out += rng.Percent(15) ? "\r\n\r\n" : "\r\n";
    out += rng.Pick(sentences);
    if (rng.Percent(40)) out += " " + rng.Pick(sentences);
  }
  return out;
}

// Writes 1 to 6 log lines, each dated "DD.MM.YYYY" from slices of Dtos, with a time, a staff login
// and an action. Days advance 1 to 40 per line.
std::string World::Protocol(Rng& rng, int32_t from_day) const {
  static const char* kActions[] = {"angelegt", "geändert", "gedruckt", "per Fax verschickt", "gebucht",
                                   "Zahlung erfasst", "gemahnt", "storniert", "per E-Mail verschickt"};
  std::string out;
  int lines = rng.Between(1, 6);
  int32_t day = from_day;
  // Stops at the reference day, so a protocol never holds a future entry. If from_day is already
  // after it, the result is empty.
  for (int i = 0; i < lines && day <= ReferenceDay(); ++i) {
    if (!out.empty()) out += "\r\n";
    out += Dtos(day).substr(6, 2) + "." + Dtos(day).substr(4, 2) + "." + Dtos(day).substr(0, 4) + " " +
           OfficeTime(rng, false) + " " + rng.Pick(staff).login + ": Beleg " + W(kActions[rng.Below(9)]);
    day += rng.Between(1, 40);
  }
  return out;
}

}  // namespace dbs::demo
