/*
 * Generators for the sixteen file groups, each a RuleGen over a context type derived from Base.
 * Per record, a Prepare function draws a context from the table's seeded Rng, and named rules turn
 * that context into field values. Bind matches rule names against whatever layout the table has,
 * so the current and the old layout share one generator and names missing from a layout are
 * skipped. Fill must be called with record numbers in order: each record consumes the random
 * stream, and the FAKTURA generator also carries state from the previous record. The old-layout
 * specs state per group which fields are dropped, widened, retyped or added, and OldLayoutOf
 * applies them to the application's current structure.
 */
#include "tools/demo/tables.h"

#include <functional>
#include <map>
#include <stdexcept>

#include "app/structures.h"
#include "engine/core/date.h"

namespace dbs::demo {

namespace {

// What every record knows: its deletion mark, a school, and who wrote and
// last changed it when.
struct Base {
  // Set for record 2 and for about 3 % of the rest; Fill copies it into the deletion mark last.
  bool deleted = false;
  const School* s = nullptr;
  // Staff pick for the LOGNAM_N and LOGSTAT_N fields; set for every record.
  const Staff* ln = nullptr;
  // Staff pick for the _G log fields; null for about 30 % of records, which leaves those fields
  // blank.
  const Staff* lg = nullptr;
  int32_t dn = 0;
  // 0 when no second log entry was drawn, and Row::Date leaves a 0 date blank.
  int32_t dg = 0;
};

// One table's generator: a per-record context made from the random stream,
// and rules that turn the context into field values, one rule per field name.
template <class Ctx>
class RuleGen final : public TableGen {
 public:
  using Prepare = std::function<void(Rng&, uint32_t, Ctx&)>;
  using Rule = std::function<void(const Ctx&, Row&, int)>;

  // Each generator owns its Rng, so its values depend only on its seed and on how many records
  // were filled before.
  RuleGen(uint64_t seed, Prepare prepare) : rng_(seed), prepare_(std::move(prepare)) {}

  // Rules keep the order of adding. When two share a name, both run and the later one's value
  // stands.
  void Add(const std::string& name, Rule r) { rules_.emplace_back(name, std::move(r)); }
  template <class F>
  void Text(const std::string& name, F f) {
    Add(name, [f](const Ctx& c, Row& r, int i) { r.Text(i, f(c)); });
  }
  template <class F>
  void Num(const std::string& name, F f, int dec = 0) {
    // The rule's result is cast to int64_t and passed with dec as value_dec, so Row::Num rescales
    // it to the field's decimals.
    Add(name, [f, dec](const Ctx& c, Row& r, int i) { r.Num(i, static_cast<int64_t>(f(c)), dec); });
  }
  template <class F>
  void Money(const std::string& name, F f) {
    // Money rules return cents: 10400 with two decimals is stored as 104.00 in any field with two
    // decimals.
    Num(name, f, 2);
  }
  template <class F>
  void Date(const std::string& name, F f) {
    Add(name, [f](const Ctx& c, Row& r, int i) { r.Date(i, f(c)); });
  }
  template <class F>
  void Bool(const std::string& name, F f) {
    Add(name, [f](const Ctx& c, Row& r, int i) { r.Bool(i, f(c)); });
  }
  // Fields stem1 .. stemN, the rule getting the number k.
  void Range(const std::string& stem, int from, int to, std::function<void(const Ctx&, Row&, int, int)> f) {
    // Each k is captured by value, so the rule for TEXT3_2 receives k = 2 and indexes element 1 of
    // its array.
    for (int k = from; k <= to; ++k) Add(stem + std::to_string(k), [f, k](const Ctx& c, Row& r, int i) { f(c, r, i, k); });
  }
  // Logical fields no rule names get a flag that depends on the record
  // number and the field name alone.
  void FillUnnamedFlags() { flag_fill_ = true; }

  // Bind must come before Fill and may be called again for another layout, since it clears the
  // earlier binding. bound_ holds pointers into rules_, so Add must not be called after Bind.
  void Bind(const Layout& layout) override {
    bound_.clear();
    flags_.clear();
    std::vector<bool> named(layout.fields().size(), false);
    for (auto& [name, rule] : rules_) {
      int i = layout.Find(name);
      // A rule whose name this layout lacks is skipped, which is how fields dropped from the old
      // layout stay out.
      if (i < 0) continue;
      bound_.emplace_back(i, &rule);
      named[static_cast<size_t>(i)] = true;
    }
    if (flag_fill_) {
      for (size_t i = 0; i < named.size(); ++i) {
        const FieldDef& f = layout.fields()[i];
        // Seeding with 0 makes the salt depend on the field name only, not on the user's seed.
        if (!named[i] && f.type == 'L') flags_.emplace_back(static_cast<int>(i), DeriveSeed(0, f.name));
      }
    }
  }

  void Fill(uint32_t recno, Row& row) override {
    // A fresh, value-initialised context per record, so nothing left from the previous record
    // leaks into fields a rule leaves unset.
    Ctx c{};
    prepare_(rng_, recno, c);
    for (auto& [i, rule] : bound_) (*rule)(c, row, i);
    for (auto& [i, salt] : flags_) {
      // The flag's own Rng draws nothing from rng_, so adding or removing flag fields leaves every
      // other value of the table unchanged. About 35 % of these flags come out true.
      Rng h(salt ^ recno);
      row.Bool(i, h.Percent(35));
    }
    row.Deleted(c.deleted);
  }

 private:
  Rng rng_;
  Prepare prepare_;
  std::vector<std::pair<std::string, Rule>> rules_;
  std::vector<std::pair<int, Rule*>> bound_;
  std::vector<std::pair<int, uint64_t>> flags_;
  bool flag_fill_ = false;
};

// Deletion mark and log fields. The second record of every table is deleted,
// so that each table with a few records holds a deleted one; a few more are.
void PrepareBase(const World& w, Rng& rng, uint32_t recno, Base& c) {
  // Forcing record 2 ensures any table with at least two records has one deleted record; the draw
  // still happens for record 2 because of the short-circuit only when recno differs, so streams
  // differ by one draw there.
  c.deleted = recno == 2 || rng.Percent(3);
  c.ln = &rng.Pick(w.staff);
  // Below(13) gives 0 to 12, so the first log day falls in a year from 2012 to 2024.
  c.dn = DayIn(rng, 2012 + static_cast<int>(rng.Below(13)));
  if (rng.Percent(70)) {
    c.lg = &rng.Pick(w.staff);
    // The second log day comes 0 to 399 days after the first and is capped at ReferenceDay.
    c.dg = c.dn + static_cast<int32_t>(rng.Below(400));
    if (c.dg > ReferenceDay()) c.dg = ReferenceDay();
  }
}

template <class Ctx>
void AddLog(RuleGen<Ctx>& g) {
  g.Text("LOGNAM_N", [](const Ctx& c) { return c.ln->login; });
  g.Text("LOGSTAT_N", [](const Ctx& c) { return c.ln->station; });
  g.Date("LOGDAT_N", [](const Ctx& c) { return c.dn; });
  // When no second staff member was drawn, an empty string leaves the field blank.
  g.Text("LOGNAM_G", [](const Ctx& c) { return c.lg ? c.lg->login : std::string(); });
  g.Text("LOGSTAT_G", [](const Ctx& c) { return c.lg ? c.lg->station : std::string(); });
  g.Date("LOGDAT_G", [](const Ctx& c) { return c.dg; });
}

// The school's own fields, as several tables repeat them.
template <class Ctx>
void AddSchool(RuleGen<Ctx>& g) {
  g.Text("ARCHIV_NR", [](const Ctx& c) { return c.s->archiv_nr; });
  g.Text("SCHULNAME1", [](const Ctx& c) { return c.s->name1; });
  g.Text("SCHULNAME2", [](const Ctx& c) { return c.s->name2; });
  g.Text("SCHULTYP", [](const Ctx& c) { return c.s->typ; });
  g.Text("TELEFONSCH", [](const Ctx& c) { return c.s->telefon; });
  g.Text("FAXSCH", [](const Ctx& c) { return c.s->fax; });
  g.Text("EMAILSCH", [](const Ctx& c) { return c.s->email; });
  g.Text("STRASSESCH", [](const Ctx& c) { return c.s->strasse; });
  g.Text("PLZSCHULE", [](const Ctx& c) { return c.s->plz; });
  g.Text("ORTSCHULE", [](const Ctx& c) { return c.s->ort; });
  g.Text("GPKUERZEL", [](const Ctx& c) { return c.s->gpkuerzel; });
  g.Text("PAUSEN", [](const Ctx& c) { return c.s->pausen; });
  g.Text("TESTER", [](const Ctx& c) { return c.s->tester; });
  g.Text("VPARTNER", [](const Ctx& c) { return c.s->vpartner; });
  g.Text("LAND", [](const Ctx& c) { return c.s->land; });
  g.Text("NATION", [](const Ctx& c) { return c.s->nation; });
  g.Text("SCHULNR", [](const Ctx& c) { return c.s->schulnr; });
  g.Num("SCHUELER", [](const Ctx& c) { return c.s->schueler; });
  g.Text("STATUS", [](const Ctx& c) { return c.s->status; });
}

template <class Ctx>
void AddContact(RuleGen<Ctx>& g) {
  g.Text("KONTNAME", [](const Ctx& c) { return c.s->kontakt.name; });
  g.Text("KONTVORNA", [](const Ctx& c) { return c.s->kontakt.vorname; });
  g.Text("KONTANRE", [](const Ctx& c) { return c.s->kontakt.anrede; });
  g.Text("KONTTITEL", [](const Ctx& c) { return c.s->kontakt.titel; });
  g.Text("KONTFUNKT", [](const Ctx& c) { return c.s->kontfunkt; });
  g.Text("KONTTEL", [](const Ctx& c) { return c.s->konttel; });
  g.Text("KONTBEDEU", [](const Ctx& c) { return c.s->kontbedeu; });
  g.Text("KONTFAX", [](const Ctx& c) { return c.s->kontfax; });
  g.Text("KONTEMAIL", [](const Ctx& c) { return c.s->kontemail; });
}

// Postcode and town joined with one blank, used by FAKTURA's PLZSCHUL1.
std::string PlzOrt(const School& s) { return s.plz + " " + s.ort; }

// Invoices get dearer over the years: 2 % a year from 2014 on.
int64_t PriceIn(int64_t cents, int year) {
  // 2 % a year, rounded down each year, then cut to whole ten cents. Example: 10000 cents in 2016
  // gives 10200, then 10404, stored as 10400. A year up to 2014 only loses the last cent digit.
  for (int y = 2014; y < year; ++y) cents = cents * 102 / 100;
  return cents / 10 * 10;
}

int WeightedYear(Rng& rng) {
  // More business in recent years: 2014 rarely, 2024 often.
  for (;;) {
    // Rejection sampling: year y is kept when a second draw of 0..10 is at most y - 2014. So 2014
    // is kept with chance 1/11, 2024 always, and the years weigh 1 to 11.
    int y = 2014 + static_cast<int>(rng.Below(11));
    if (rng.Below(11) <= static_cast<uint32_t>(y - 2014)) return y;
  }
}

// ------------------------------------------------------------- PRODUKT

struct ProdCtx : Base {
  // The product for this record, chosen by record number rather than by chance.
  const Product* p = nullptr;
  std::string name;
  int year = 0;
  // Number of full passes over the product list before this record; it sets the year, the product
  // number offset and the GESAMT_S factor.
  int cycle = 0;
  int signal = 0;
  int64_t vk = 0;
  int months[12] = {};
  std::string text1, text2, text3[3], notiz;
};

std::unique_ptr<TableGen> MakeProdukt(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<ProdCtx>>(seed, [&w](Rng& rng, uint32_t recno, ProdCtx& c) {
    PrepareBase(w, rng, recno, c);
    size_t n = w.products.size();
    // Products repeat in list order. With 20 products, record 25 takes product index 4 in cycle 1,
    // year 2023.
    c.p = &w.products[(recno - 1) % n];
    c.cycle = static_cast<int>((recno - 1) / n);
    c.year = 2024 - c.cycle % 11;
    c.name = c.p->name;
    // Only repeats after the first pass may get the year suffix, so the first pass keeps the plain
    // product names.
    if (c.cycle > 0 && rng.Percent(60)) c.name += " (" + std::to_string(c.year) + ")";
    c.signal = rng.Percent(10) ? 1 : 0;
    c.vk = PriceIn(c.p->vk_cents, c.year);
    // About 40 % of months stay 0; the others get 0 to 25 units.
    for (int& m : c.months) m = rng.Percent(40) ? 0 : static_cast<int>(rng.Below(26));
    c.text1 = w.MemoText(rng, w.RandomMemoSize(rng, 20));
    c.text2 = w.MemoText(rng, w.RandomMemoSize(rng, 70));
    // Each of the three texts is empty half the time, else a medium memo text cut to 250
    // characters.
    for (std::string& t : c.text3) t = rng.Percent(50) ? w.MemoText(rng, MemoSize::kMedium).substr(0, 250) : "";
    c.notiz = w.MemoText(rng, w.RandomMemoSize(rng, 50));
  });
  g->Num("SIGNAL", [](const ProdCtx& c) { return c.signal; });
  g->Text("PRODUKT", [](const ProdCtx& c) { return c.name; });
  g->Text("VERS_BIS", [](const ProdCtx& c) { return c.p->vers; });
  // The first character of the version plus ".0", so version "5.2" yields "5.0".
  g->Text("VERS_VON", [](const ProdCtx& c) { return c.p->vers.substr(0, 1) + ".0"; });
  g->Text("LEISTART", [](const ProdCtx& c) { return c.p->leistart; });
  g->Num("LEISTNR", [](const ProdCtx& c) { return c.p->leistnr; });
  // The service kind followed by its number as two digits, as the Digits helper gives it.
  g->Text("LEISTGNR", [](const ProdCtx& c) { return c.p->leistart + Digits(static_cast<uint64_t>(c.p->leistnr), 2); });
  g->Text("TEXT1", [](const ProdCtx& c) { return c.text1; });
  g->Text("TEXT2", [](const ProdCtx& c) { return c.text2; });
  g->Range("TEXT3_", 1, 3, [](const ProdCtx& c, Row& r, int i, int k) { r.Text(i, c.text3[k - 1]); });
  g->Text("KURZBEZ", [](const ProdCtx& c) { return c.p->kurz; });
  g->Money("VK_PREIS", [](const ProdCtx& c) { return c.vk; });
  // Only products of kind "L" get a licence number: their service number plus 10.
  g->Num("LIZENZNR", [](const ProdCtx& c) { return c.p->leistart == "L" ? c.p->leistnr + 10 : 0; });
  g->Range("MONAT_M", 1, 12, [](const ProdCtx& c, Row& r, int i, int k) { r.Num(i, c.months[k - 1]); });
  g->Num("JAHR_M", [](const ProdCtx& c) {
    int sum = 0;
    for (int m : c.months) sum += m;
    return sum;
  });
  g->Range("MONAT_S", 1, 12,
           [](const ProdCtx& c, Row& r, int i, int k) { r.Num(i, c.months[k - 1] * c.vk, 2); });
  g->Money("JAHR_S", [](const ProdCtx& c) {
    int64_t sum = 0;
    for (int m : c.months) sum += m * c.vk;
    return sum;
  });
  g->Money("GESAMT_S", [](const ProdCtx& c) {
    int64_t sum = 0;
    for (int m : c.months) sum += m * c.vk;
    // The yearly sum scaled by 1 to 4 depending on cycle % 4, so repeated products show larger
    // totals.
    return sum * (1 + c.cycle % 4);
  });
  g->Num("JAHRGANG", [](const ProdCtx& c) { return c.year; });
  g->Money("LEIH_PREIS", [](const ProdCtx& c) { return c.p->leih_cents; });
  // Product number plus 1000 per pass: number 7 in cycle 2 gives 2007. The cycle is taken mod 900
  // to stay bounded.
  g->Num("PRODUKT_NR", [](const ProdCtx& c) { return c.p->nr + 1000 * (c.cycle % 900); });
  g->Money("UPD_PREIS", [](const ProdCtx& c) { return c.p->upd_cents; });
  g->Num("ABTEILUNG", [](const ProdCtx& c) { return c.p->abteilung; });
  AddLog(*g);
  // Only in the old layout.
  g->Text("ALT_NR", [](const ProdCtx& c) { return "P-" + Digits(static_cast<uint64_t>(c.p->nr), 4); });
  g->Text("NOTIZ", [](const ProdCtx& c) { return c.notiz; });
  return g;
}

// ------------------------------------------------------------- ZEKKART

struct ZekkCtx : Base {
  const Authority* a = nullptr;
  const Product* p = nullptr;
  std::string merker, bemerkung, vtext[3], terminzeit, termin_von, filt;
  int jahr = 0, monat = 0, dringend = 0, signal = 0;
  int32_t rueckruf = 0, kunde_seit = 0;
  bool verfolgung = false;
  int terms = 0;
  std::string term_von[5], termin[5];
  int32_t term_dat[5] = {};
  bool erledigt[5] = {};
};

std::unique_ptr<TableGen> MakeZekkart(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<ZekkCtx>>(seed, [&w](Rng& rng, uint32_t recno, ZekkCtx& c) {
    PrepareBase(w, rng, recno, c);
    // Schools are taken in list order, so record k holds school k - 1 for the first pass. TERMIN's
    // SATZ relies on this.
    c.s = &w.schools[(recno - 1) % w.schools.size()];
    // The authority is found through the school's traeger index, so it must index w.authorities.
    c.a = &w.authorities[static_cast<size_t>(c.s->traeger)];
    c.p = &rng.Pick(w.products);
    c.signal = rng.Percent(5) ? 1 : 0;
    c.merker = rng.Percent(10) ? "X" : "";
    c.bemerkung = w.MemoText(rng, w.RandomMemoSize(rng, 35));
    for (std::string& t : c.vtext) t = rng.Percent(30) ? rng.Pick(w.sentences) : "";
    c.jahr = WeightedYear(rng);
    c.monat = rng.Between(1, 12);
    c.terminzeit = rng.Percent(40) ? OfficeTime(rng, true) : "";
    c.termin_von = rng.Pick(w.staff).initials;
    // About 40 % of records have no callback date and stay blank.
    c.rueckruf = rng.Percent(40) ? 0 : DayIn(rng, 2021 + static_cast<int>(rng.Below(4)));
    c.verfolgung = rng.Percent(30);
    c.dringend = static_cast<int>(rng.Below(4));
    c.filt = rng.Percent(8) ? "*" : "";
    c.kunde_seit = DayIn(rng, 1995 + static_cast<int>(rng.Below(25)));
    // Half the records have no appointments; the others have 1 to 5, filled from slot 0 upward.
    c.terms = rng.Percent(50) ? 0 : rng.Between(1, 5);
    for (int k = 0; k < c.terms; ++k) {
      c.term_von[k] = rng.Pick(w.staff).initials;
      c.term_dat[k] = DayIn(rng, 2020 + static_cast<int>(rng.Below(5)));
      c.termin[k] = w.MemoText(rng, w.RandomMemoSize(rng, 20));
      c.erledigt[k] = rng.Percent(70);
    }
  });
  g->Num("SIGNAL", [](const ZekkCtx& c) { return c.signal; });
  g->Text("MERKER", [](const ZekkCtx& c) { return c.merker; });
  AddSchool(*g);
  AddContact(*g);
  g->Text("BEMERKUNG", [](const ZekkCtx& c) { return c.bemerkung; });
  g->Text("TR_BEZ1", [](const ZekkCtx& c) { return c.a->bez1; });
  g->Text("TR_BEZ2", [](const ZekkCtx& c) { return c.a->bez2; });
  g->Text("TR_TELEFON", [](const ZekkCtx& c) { return c.a->telefon; });
  g->Text("TR_FAXSCH", [](const ZekkCtx& c) { return c.a->fax; });
  g->Text("TR_EMAIL", [](const ZekkCtx& c) { return c.a->email; });
  g->Text("TR_STRASSE", [](const ZekkCtx& c) { return c.a->strasse; });
  g->Text("TR_POSTF", [](const ZekkCtx& c) { return c.a->postfach; });
  g->Text("TR_PLZ", [](const ZekkCtx& c) { return c.a->plz; });
  g->Text("TR_ORT", [](const ZekkCtx& c) { return c.a->ort; });
  g->Text("TR_SACHB", [](const ZekkCtx& c) { return c.a->sachb.name; });
  g->Text("TR_ANREDE", [](const ZekkCtx& c) { return c.a->sachb.anrede; });
  g->Text("TR_TITEL", [](const ZekkCtx& c) { return c.a->sachb.titel; });
  g->Text("V_NAME", [](const ZekkCtx& c) { return c.p->name; });
  g->Range("V_TEXT", 1, 3, [](const ZekkCtx& c, Row& r, int i, int k) { r.Text(i, c.vtext[k - 1]); });
  g->Text("KONTSTR", [](const ZekkCtx& c) { return c.s->strasse; });
  g->Text("KONTPLZ", [](const ZekkCtx& c) { return c.s->plz; });
  g->Text("KONTORT", [](const ZekkCtx& c) { return c.s->ort; });
  g->Num("JAHR", [](const ZekkCtx& c) { return c.jahr; });
  g->Num("MONAT", [](const ZekkCtx& c) { return c.monat; });
  g->Money("V_VK_PR", [](const ZekkCtx& c) { return c.p->vk_cents; });
  g->Money("V_LEIH_PR", [](const ZekkCtx& c) { return c.p->leih_cents; });
  g->Num("PRODUKT_NR", [](const ZekkCtx& c) { return c.p->nr; });
  g->Money("V_UPD_PR", [](const ZekkCtx& c) { return c.p->upd_cents; });
  g->Text("TERMINZEIT", [](const ZekkCtx& c) { return c.terminzeit; });
  g->Date("RUECKRUF", [](const ZekkCtx& c) { return c.rueckruf; });
  g->Bool("VERFOLGUNG", [](const ZekkCtx& c) { return c.verfolgung; });
  g->Text("TERMIN_VON", [](const ZekkCtx& c) { return c.termin_von; });
  AddLog(*g);
  g->Text("FILT_MERK", [](const ZekkCtx& c) { return c.filt; });
  g->Text("TELANLAGE", [](const ZekkCtx& c) { return c.s->telanlage; });
  g->Num("DRINGEND", [](const ZekkCtx& c) { return c.dringend; });
  g->Range("TERM_VON", 1, 5, [](const ZekkCtx& c, Row& r, int i, int k) { r.Text(i, c.term_von[k - 1]); });
  g->Range("TERM_DAT", 1, 5, [](const ZekkCtx& c, Row& r, int i, int k) { r.Date(i, c.term_dat[k - 1]); });
  g->Range("TERMIN", 1, 5, [](const ZekkCtx& c, Row& r, int i, int k) { r.Text(i, c.termin[k - 1]); });
  g->Range("ERLEDIGT", 1, 5, [](const ZekkCtx& c, Row& r, int i, int k) {
    // Slots past the record's appointment count are skipped, so their logical field keeps its
    // blank form instead of 'F'.
    if (k <= c.terms) r.Bool(i, c.erledigt[k - 1]);
  });
  g->Date("KUNDE_SEIT", [](const ZekkCtx& c) { return c.kunde_seit; });
  // The customer number is "K" followed by the school's archive number.
  g->Text("ALT_KDNR", [](const ZekkCtx& c) { return "K" + c.s->archiv_nr; });
  return g;
}

// ------------------------------------------------------------- FAKTURA / ANGEBOT

struct FaktCtx : Base {
  const Product* p = nullptr;
  int year = 0, month = 0, menge = 0, s_rabatt = 0, m_rabatt = 0, g_rabatt = 0, rate = 0, abteilung = 0;
  // 190 stands for 19.0 %; the MWST field shows it with one decimal.
  int mwst10 = 190;  // VAT in tenths of a percent
  int32_t datum = 0, buchdat = 0, wicht_dat = 0, kaufdatp = 0, lvkwin = 0, demodatp = 0, testdatp = 0;
  std::string rechng_nr, rechng_typ, raten_typ, rate_zuord, renraus, renrein, bemerkung, text1, text2, protokoll;
  std::string wichtig1, wichtig2, wicht_zeit, auftrag1, auftrag2, ihr_zeich, uns_zeich, tv_kz, letzversp;
  std::string rebemerk[3];
  int64_t vk = 0, ges_preis = 0, s_rab = 0, m_rab = 0, g_rab = 0, summe = 0, mehrwert = 0, gesamt = 0;
  int64_t rebetrein = 0, retzrest = 0;
  int32_t raten_dat[6] = {};
  int64_t raten_bet[6] = {}, rate_rest[6] = {};
  bool bezahlt[6] = {};
  bool offen = false, gebucht = false, verschickt = false, seminar = false, mit_zu_hd = false, sch_traeg = false;
  bool prot_stat = false, druck_kz = false;
  uint32_t beleg = 0;
};

struct FaktState {
  // The map is ordered by year, and numbering restarts at 1 for each year.
  std::map<int, uint32_t> counter;  // invoice numbers per year
  std::string last_archiv, last_nr;
  int last_year = 0, last_month = 0;
  const School* last_school = nullptr;
};

std::unique_ptr<TableGen> MakeFaktura(const World& w, uint64_t seed, bool offer) {
  // The state is shared by pointer with the Prepare lambda, so it lasts as long as the generator.
  // It makes each record depend on the one filled before.
  auto st = std::make_shared<FaktState>();
  auto g = std::make_unique<RuleGen<FaktCtx>>(seed, [&w, st, offer](Rng& rng, uint32_t recno, FaktCtx& c) {
    PrepareBase(w, rng, recno, c);
    // Receipt number equals the record number modulo 100000.
    c.beleg = recno % 100000;
    // About 2 % of records after the first repeat the previous record's school, period and invoice
    // number.
    bool repeat = st->last_school != nullptr && rng.Percent(2);
    if (repeat) {
      // A second document under the same number (a copy or a correction):
      // the unique tags keep only the first of them.
      c.s = st->last_school;
      c.year = st->last_year;
      c.month = st->last_month;
      c.rechng_nr = st->last_nr;
      // The repeat keeps the month but draws a new day from 1 to 28, capped at ReferenceDay.
      c.datum = JulianFromYmd(c.year, c.month, 1 + static_cast<int>(rng.Below(28)));
      if (c.datum > ReferenceDay()) c.datum = ReferenceDay();
    } else {
      c.s = &w.CustomerOf(rng);
      c.year = WeightedYear(rng);
      c.datum = DayIn(rng, c.year);
      int y, d;
      YmdFromJulian(c.datum, &y, &c.month, &d);
      uint32_t n = ++st->counter[c.year];
      // The per-year counter modulo 10000 as four digits: the third invoice of 2021 gets "0003",
      // and RENRAUS becomes "21-0003".
      c.rechng_nr = Digits(n % 10000, 4);
    }
    st->last_school = c.s;
    st->last_year = c.year;
    st->last_month = c.month;
    st->last_nr = c.rechng_nr;

    c.p = &rng.Pick(w.products);
    // A seminar is a product of kind "D" whose name contains "Seminar"; it allows up to 12 units
    // instead of 5.
    c.seminar = c.p->leistart == "D" && c.p->name.find("Seminar") != std::string::npos;
    c.abteilung = c.p->abteilung;
    c.menge = c.seminar ? rng.Between(1, 12) : rng.Between(1, 5);
    c.vk = PriceIn(c.p->vk_cents, c.year);
    c.ges_preis = c.vk * c.menge;
    // Half of the six entries are 0, so half the records get no school discount.
    static const int kRab[] = {0, 0, 0, 5, 10, 15};
    c.s_rabatt = kRab[rng.Below(6)];
    c.m_rabatt = c.menge >= 3 ? 5 : 0;
    c.g_rabatt = rng.Percent(10) ? 3 : 0;
    // All three discounts are taken from the gross price and rounded down, not applied one after
    // another.
    c.s_rab = c.ges_preis * c.s_rabatt / 100;
    c.m_rab = c.ges_preis * c.m_rabatt / 100;
    c.g_rab = c.ges_preis * c.g_rabatt / 100;
    c.summe = c.ges_preis - c.s_rab - c.m_rab - c.g_rab;
    c.mwst10 = (c.year == 2020 && c.month >= 7) ? 160 : 190;
    // VAT is rounded half up at tenths of a percent. Example: gross 31200 with discounts 3120 and
    // 1560 leaves summe 26520; (26520 × 190 + 500) / 1000 = 5039, so gesamt is 31559.
    c.mehrwert = (c.summe * c.mwst10 + 500) / 1000;
    c.gesamt = c.summe + c.mehrwert;
    // Seven in ten non-offer documents are "RE"; "GS", "MA" and "SR" get one in ten each.
    static const char* kTypes[] = {"RE", "RE", "RE", "RE", "RE", "RE", "RE", "GS", "MA", "SR"};
    c.rechng_typ = offer ? "AN" : kTypes[rng.Below(10)];
    if (offer) {
      c.rebetrein = 0;
    } else {
      uint32_t paid = rng.Below(100);
      // Documents before 2023 are always fully paid. Later ones are fully paid for draws 0..69,
      // half paid for 70..84 and unpaid above that.
      c.rebetrein = paid < 70 || c.year < 2023 ? c.gesamt : paid < 85 ? c.gesamt / 2 : 0;
    }
    c.retzrest = offer ? 0 : c.gesamt - c.rebetrein;
    c.offen = c.retzrest > 0;
    c.gebucht = !offer && c.rebetrein > 0;
    // A booking date exists only when money came in: up to 59 days after the document, capped at
    // ReferenceDay.
    c.buchdat = c.rebetrein > 0 ? std::min(ReferenceDay(), c.datum + static_cast<int32_t>(rng.Below(60))) : 0;
    c.renraus = std::to_string(c.year % 100) + "-" + c.rechng_nr;
    c.renrein = c.rebetrein > 0 ? c.renraus : "";
    static const char* kRates[] = {"Monat", "Quartal", "Halbj.", "Jahr"};
    if (!offer && rng.Percent(25)) {
      c.raten_typ = kRates[rng.Below(4)];
      c.rate = rng.Between(2, 6);
      c.rate_zuord = "R" + std::to_string(rng.Between(1, c.rate)) + "/" + std::to_string(c.rate);
      // Every instalment is the even share except the last, which takes the remainder so they add
      // up to gesamt. 31559 in 3 parts gives 10519, 10519, 10521 with remaining balances 21040,
      // 10521, 0.
      int64_t each = c.gesamt / c.rate;
      int64_t rest = c.gesamt;
      for (int k = 0; k < c.rate; ++k) {
        c.raten_dat[k] = c.datum + 30 * (k + 1);
        c.raten_bet[k] = k + 1 == c.rate ? rest : each;
        // An instalment can be paid only when its due date, every 30 days after the document, is
        // not past ReferenceDay.
        c.bezahlt[k] = c.raten_dat[k] <= ReferenceDay() && rng.Percent(85);
        rest -= c.raten_bet[k];
        c.rate_rest[k] = rest;
      }
    }
    c.bemerkung = rng.Percent(50) ? rng.Pick(w.sentences) : "";
    c.text1 = w.MemoText(rng, w.RandomMemoSize(rng, 55, true));
    c.text2 = w.MemoText(rng, w.RandomMemoSize(rng, 80, true));
    c.protokoll = rng.Percent(40) ? w.Protocol(rng, c.datum) : "";
    c.prot_stat = !c.protokoll.empty();
    c.verschickt = rng.Percent(90);
    c.mit_zu_hd = rng.Percent(60);
    c.sch_traeg = rng.Percent(15);
    c.druck_kz = rng.Percent(50);
    if (rng.Percent(10)) {
      c.wicht_dat = std::min(ReferenceDay(), c.datum + rng.Between(1, 90));
      c.wicht_zeit = OfficeTime(rng, true);
      c.wichtig1 = rng.Pick(w.sentences);
      c.wichtig2 = rng.Percent(50) ? rng.Pick(w.sentences) : "";
    }
    c.auftrag1 = rng.Percent(30) ? "Best. " + Digits(rng.Next() % 100000, 5) : "";
    c.auftrag2 = rng.Percent(10) ? "Haushalt " + std::to_string(c.year) : "";
    // The customer reference is the first three letters of the contact's name, a slash and staff
    // initials.
    c.ihr_zeich = rng.Percent(30) ? c.s->kontakt.name.substr(0, 3) + "/" + rng.Pick(w.staff).initials : "";
    c.uns_zeich = rng.Pick(w.staff).initials;
    c.tv_kz = rng.Percent(20) ? "TV-" + Digits(rng.Below(100000), 5) : "";
    c.letzversp = c.p->vers;
    c.kaufdatp = rng.Percent(50) ? c.datum : 0;
    c.lvkwin = rng.Percent(20) ? DayIn(rng, c.year) : 0;
    c.demodatp = rng.Percent(15) ? DayIn(rng, c.year) : 0;
    c.testdatp = rng.Percent(15) ? DayIn(rng, c.year) : 0;
    for (std::string& r : c.rebemerk) r = rng.Percent(15) ? rng.Pick(w.sentences) : "";
  });
  // Marked when an amount is still open.
  g->Num("SIGNAL", [](const FaktCtx& c) { return c.offen ? 1 : 0; });
  g->Text("MERKER", [](const FaktCtx& c) { return c.sch_traeg ? "T" : ""; });
  AddSchool(*g);
  g->Text("BEMERKUNG", [](const FaktCtx& c) { return c.bemerkung; });
  g->Text("TV_KZ", [](const FaktCtx& c) { return c.tv_kz; });
  g->Date("DATUM", [](const FaktCtx& c) { return c.datum; });
  g->Text("LETZVERSP", [](const FaktCtx& c) { return c.letzversp; });
  g->Date("KAUFDATP", [](const FaktCtx& c) { return c.kaufdatp; });
  g->Date("LVKWIN", [](const FaktCtx& c) { return c.lvkwin; });
  g->Date("DEMODATP", [](const FaktCtx& c) { return c.demodatp; });
  g->Date("TESTDATP", [](const FaktCtx& c) { return c.testdatp; });
  g->Date("LETZVKAUF", [](const FaktCtx& c) { return c.kaufdatp; });
  g->Text("UEBEMERP", [](const FaktCtx& c) { return c.wichtig2; });
  g->Date("REDAT", [](const FaktCtx& c) { return c.datum; });
  g->Text("RENRAUS", [](const FaktCtx& c) { return c.renraus; });
  g->Money("REBETRAUS", [](const FaktCtx& c) { return c.gesamt; });
  g->Money("REBETREIN", [](const FaktCtx& c) { return c.rebetrein; });
  g->Text("RENREIN", [](const FaktCtx& c) { return c.renrein; });
  g->Date("BUCHDAT", [](const FaktCtx& c) { return c.buchdat; });
  g->Money("RENRDIF", [](const FaktCtx& c) { return c.retzrest; });
  g->Money("RETZGES", [](const FaktCtx& c) { return c.rebetrein; });
  g->Money("RETZREST", [](const FaktCtx& c) { return c.retzrest; });
  g->Date("RENAERA", [](const FaktCtx& c) { return c.wicht_dat; });
  g->Range("REBEMERK", 1, 3, [](const FaktCtx& c, Row& r, int i, int k) { r.Text(i, c.rebemerk[k - 1]); });
  g->Date("LVKOS", [](const FaktCtx& c) { return c.lvkwin; });
  g->Text("TESTOFT", [](const FaktCtx& c) { return c.testdatp ? "J" : ""; });
  g->Text("GROSPRO", [](const FaktCtx& c) { return c.menge >= 5 ? "J" : ""; });
  g->Text("FENOCOUNT", [](const FaktCtx& c) { return std::to_string(c.menge); });
  g->Num("MONAT", [](const FaktCtx& c) { return c.month; });
  g->Num("JAHRGANG", [](const FaktCtx& c) { return c.year; });
  g->Text("PRODUKT", [](const FaktCtx& c) { return c.p->name; });
  g->Text("LEISTART", [](const FaktCtx& c) { return c.p->leistart; });
  g->Num("LEISTNR", [](const FaktCtx& c) { return c.p->leistnr; });
  g->Text("TEXT1", [](const FaktCtx& c) { return c.text1; });
  g->Text("TEXT2", [](const FaktCtx& c) { return c.text2; });
  // Stored negated: true means not booked, so offers and unpaid documents show true.
  g->Bool("N_GEBUCHT", [](const FaktCtx& c) { return !c.gebucht; });
  g->Bool("OFFEN", [](const FaktCtx& c) { return c.offen; });
  g->Text("RECHNG_NR", [](const FaktCtx& c) { return c.rechng_nr; });
  g->Num("MENGE", [](const FaktCtx& c) { return c.menge; });
  g->Num("S_RABATT", [](const FaktCtx& c) { return c.s_rabatt; });
  g->Num("M_RABATT", [](const FaktCtx& c) { return c.m_rabatt; });
  g->Num("G_RABATT", [](const FaktCtx& c) { return c.g_rabatt; });
  g->Money("VK_PREIS", [](const FaktCtx& c) { return c.vk; });
  g->Money("GES_PREIS", [](const FaktCtx& c) { return c.ges_preis; });
  g->Text("VERS_BIS", [](const FaktCtx& c) { return c.p->vers; });
  g->Text("VERS_VON", [](const FaktCtx& c) { return c.p->vers.substr(0, 1) + ".0"; });
  // 10 with one decimal is stored as 1.0.
  g->Num("FAKTOR", [](const FaktCtx&) { return 10; }, 1);
  g->Text("ZU_HAENDEN", [](const FaktCtx& c) {
    // Salutation, then the title and a blank only when a title exists, then the name.
    return c.s->kontakt.anrede + " " + (c.s->kontakt.titel.empty() ? "" : c.s->kontakt.titel + " ") +
           c.s->kontakt.name;
  });
  g->Bool("MIT_ZU_HD", [](const FaktCtx& c) { return c.mit_zu_hd; });
  g->Text("AUFTRG_NR1", [](const FaktCtx& c) { return c.auftrag1; });
  g->Text("AUFTRG_NR2", [](const FaktCtx& c) { return c.auftrag2; });
  g->Text("IHR_ZEICH", [](const FaktCtx& c) { return c.ihr_zeich; });
  g->Text("UNS_ZEICH", [](const FaktCtx& c) { return c.uns_zeich; });
  g->Money("SUMME", [](const FaktCtx& c) { return c.summe; });
  g->Money("GES_BETRAG", [](const FaktCtx& c) { return c.gesamt; });
  g->Bool("SCH_TRAEG", [](const FaktCtx& c) { return c.sch_traeg; });
  g->Date("WICHT_DAT", [](const FaktCtx& c) { return c.wicht_dat; });
  g->Text("WICHT_ZEIT", [](const FaktCtx& c) { return c.wicht_zeit; });
  g->Text("WICHTIG1", [](const FaktCtx& c) { return c.wichtig1; });
  g->Text("WICHTIG2", [](const FaktCtx& c) { return c.wichtig2; });
  // The value in tenths with one decimal, so 190 becomes 19.0 and 160 becomes 16.0.
  g->Num("MWST", [](const FaktCtx& c) { return c.mwst10; }, 1);
  g->Money("ZWISCHWERT", [](const FaktCtx& c) { return c.summe; });
  g->Money("ABZUEGLICH", [](const FaktCtx& c) { return c.s_rab + c.m_rab + c.g_rab; });
  g->Num("OFFEN1", [](const FaktCtx& c) { return c.offen ? 1 : 0; });
  g->Num("PRODUKT_NR", [](const FaktCtx& c) { return c.p->nr; });
  g->Num("RATE", [](const FaktCtx& c) { return c.rate; });
  g->Range("RATEN_DAT", 1, 6, [](const FaktCtx& c, Row& r, int i, int k) { r.Date(i, c.raten_dat[k - 1]); });
  g->Range("RATEN_BET", 1, 6, [](const FaktCtx& c, Row& r, int i, int k) {
    if (k <= c.rate) r.Num(i, c.raten_bet[k - 1], 2);
  });
  g->Range("RATE_REST", 1, 6, [](const FaktCtx& c, Row& r, int i, int k) {
    if (k <= c.rate) r.Num(i, c.rate_rest[k - 1], 2);
  });
  g->Range("RECHNG_NR", 1, 6, [](const FaktCtx& c, Row& r, int i, int k) {
    // Per instalment the document number with a slash and the instalment number, e.g. "21-0003/2".
    // Only slots up to the instalment count are filled.
    if (k <= c.rate) r.Text(i, c.renraus + "/" + std::to_string(k));
  });
  g->Range("BEZAHLT", 1, 6, [](const FaktCtx& c, Row& r, int i, int k) {
    if (k <= c.rate) r.Bool(i, c.bezahlt[k - 1]);
  });
  g->Range("RATE_FAKT", 1, 6, [](const FaktCtx& c, Row& r, int i, int k) {
    if (k <= c.rate) r.Text(i, c.bezahlt[k - 1] ? "J" : "N");
  });
  g->Num("TZ_NR", [](const FaktCtx& c) { return c.rate; });
  // The name without a digit is the open remainder of the whole document, unlike RATE_REST1 to
  // RATE_REST6.
  g->Money("RATE_REST", [](const FaktCtx& c) { return c.retzrest; });
  g->Text("ANREDE", [](const FaktCtx& c) { return c.s->kontakt.anrede; });
  g->Text("TITEL", [](const FaktCtx& c) { return c.s->kontakt.titel; });
  g->Text("RECHNG_TYP", [](const FaktCtx& c) { return c.rechng_typ; });
  g->Text("RATEN_TYP", [](const FaktCtx& c) { return c.raten_typ; });
  g->Num("BELEG_NR", [](const FaktCtx& c) { return c.beleg; });
  g->Text("ZUHD", [](const FaktCtx& c) { return c.s->kontakt.name; });
  g->Text("AUFTRAG1", [](const FaktCtx& c) { return c.auftrag1; });
  g->Text("AUFTRAG2", [](const FaktCtx& c) { return c.auftrag2; });
  g->Text("AUFVERS", [](const FaktCtx& c) { return c.p->vers; });
  g->Text("PLZSCHUL1", [](const FaktCtx& c) { return PlzOrt(*c.s); });
  g->Text("PLZSCHUL2", [](const FaktCtx& c) { return c.s->strasse; });
  g->Money("MEHRWERT", [](const FaktCtx& c) { return c.mehrwert; });
  g->Money("GESAMT", [](const FaktCtx& c) { return c.gesamt; });
  g->Text("G_RAB_TXT", [](const FaktCtx& c) { return c.g_rabatt ? W("Skonto 3 %") : std::string(); });
  g->Bool("VERSCHICKT", [](const FaktCtx& c) { return c.verschickt; });
  g->Money("S_RAB_WERT", [](const FaktCtx& c) { return c.s_rab; });
  g->Money("M_RAB_WERT", [](const FaktCtx& c) { return c.m_rab; });
  g->Money("G_RAB_WERT", [](const FaktCtx& c) { return c.g_rab; });
  g->Money("RAB_SUMME", [](const FaktCtx& c) { return c.s_rab + c.m_rab + c.g_rab; });
  g->Text("BENUTZER1", [](const FaktCtx& c) { return c.ln->login; });
  g->Text("BENUTZER2", [](const FaktCtx& c) { return c.lg ? c.lg->login : std::string(); });
  g->Text("PROTOKOLL", [](const FaktCtx& c) { return c.protokoll; });
  g->Bool("PROT_STAT", [](const FaktCtx& c) { return c.prot_stat; });
  // The first instalment's amount, or 0 when the document has no instalment plan.
  g->Money("TEIL_WERT", [](const FaktCtx& c) { return c.rate ? c.raten_bet[0] : 0; });
  g->Num("ABTEILUNG", [](const FaktCtx& c) { return c.abteilung; });
  g->Bool("SEMINAR", [](const FaktCtx& c) { return c.seminar; });
  AddLog(*g);
  g->Text("RATE_ZUORD", [](const FaktCtx& c) { return c.rate_zuord; });
  g->Num("LIZ_GRUPPE", [](const FaktCtx& c) { return c.p->liz_gruppe; });
  g->Money("GRD_PREIS", [](const FaktCtx& c) { return c.p->vk_cents; });
  // The three discount percentages summed and stored with one decimal: 10 + 5 + 0 gives 15.0.
  g->Num("PROZENT", [](const FaktCtx& c) { return (c.s_rabatt + c.m_rabatt + c.g_rabatt) * 10; }, 1);
  g->Bool("DRUCK_KZ", [](const FaktCtx& c) { return c.druck_kz; });
  g->Text("FIBU_KTO", [](const FaktCtx& c) { return std::string(c.seminar ? "8401" : "8400"); });
  return g;
}

// ------------------------------------------------------------- TERMIN

struct TerminCtx : Base {
  int32_t rueckruf = 0;
  std::string von, bemerkung;
  bool verfolgung = false, erledigt = false;
  int dringend = 0;
  uint32_t satz = 0;
};

std::unique_ptr<TableGen> MakeTermin(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<TerminCtx>>(seed, [&w](Rng& rng, uint32_t recno, TerminCtx& c) {
    PrepareBase(w, rng, recno, c);
    // The school is drawn at random, so several appointments may point at the same school.
    uint32_t idx = rng.Below(static_cast<uint32_t>(w.schools.size()));
    c.s = &w.schools[idx];
    // ZEKKART puts school idx at record idx + 1 in its first pass, so SATZ names that record, kept
    // below 100000.
    c.satz = (idx + 1) % 100000;
    // Only about 10 % of appointments lack a callback date.
    c.rueckruf = rng.Percent(10) ? 0 : DayIn(rng, 2021 + static_cast<int>(rng.Below(4)));
    c.von = rng.Pick(w.staff).initials;
    c.verfolgung = rng.Percent(40);
    c.dringend = static_cast<int>(rng.Below(4));
    c.bemerkung = w.MemoText(rng, w.RandomMemoSize(rng, 30));
    c.erledigt = rng.Percent(50);
  });
  g->Text("ARCHIV_NR", [](const TerminCtx& c) { return c.s->archiv_nr; });
  g->Date("RUECKRUF", [](const TerminCtx& c) { return c.rueckruf; });
  g->Text("TERMIN_VON", [](const TerminCtx& c) { return c.von; });
  g->Bool("VERFOLGUNG", [](const TerminCtx& c) { return c.verfolgung; });
  g->Num("DRINGEND", [](const TerminCtx& c) { return c.dringend; });
  g->Text("TELEFONSCH", [](const TerminCtx& c) { return c.s->telefon; });
  g->Text("SCHULNAME1", [](const TerminCtx& c) { return c.s->name1; });
  g->Text("PLZSCHULE", [](const TerminCtx& c) { return c.s->plz; });
  g->Text("ORTSCHULE", [](const TerminCtx& c) { return c.s->ort; });
  g->Text("KONTFUNKT", [](const TerminCtx& c) { return c.s->kontfunkt; });
  g->Text("KONTVORNA", [](const TerminCtx& c) { return c.s->kontakt.vorname; });
  g->Text("KONTNAME", [](const TerminCtx& c) { return c.s->kontakt.name; });
  g->Text("BEMERKUNG", [](const TerminCtx& c) { return c.bemerkung; });
  g->Num("SATZ", [](const TerminCtx& c) { return c.satz; });
  g->Bool("ERLEDIGT", [](const TerminCtx& c) { return c.erledigt; });
  return g;
}

// ------------------------------------------------------------- SYSHILFE

struct HilfeCtx : Base {
  std::string kopf, inhalt;
  int id = 0, seite = 0;
};

std::unique_ptr<TableGen> MakeSyshilfe(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<HilfeCtx>>(seed, [&w](Rng& rng, uint32_t recno, HilfeCtx& c) {
    PrepareBase(w, rng, recno, c);
    size_t n = w.help_topics.size();
    size_t topic = (recno - 1) % n;
    // The list of topics is repeated; each further pass is the next page, and pages after the
    // first carry it in their header.
    c.seite = static_cast<int>((recno - 1) / n) + 1;
    c.kopf = w.help_topics[topic];
    if (c.seite > 1) c.kopf += " (Seite " + std::to_string(c.seite) + ")";
    // Several pages of one topic share its number.
    c.id = static_cast<int>(100 + topic * 10 + static_cast<size_t>(c.seite % 3));
    c.inhalt = w.MemoText(rng, MemoSize::kMedium);
  });
  g->Text("KOPFZEILE", [](const HilfeCtx& c) { return c.kopf; });
  g->Num("IDNUMMER", [](const HilfeCtx& c) { return c.id; });
  g->Text("INHALT1", [](const HilfeCtx& c) { return c.inhalt; });
  // Modulo 1000 so the page fits the three digits of the old layout's SEITE field.
  g->Num("SEITE", [](const HilfeCtx& c) { return c.seite % 1000; });
  return g;
}

// ------------------------------------------------------------- SOFTWARE

struct SoftCtx : Base {
  const Product* p = nullptr;
  std::string vers, vers1, merker, lizenz[3], vers_liz, feno, filter_bez, weitere1, weitere2, seriennr;
  std::string t_lizenz[3], m_lizenz[3];
  int32_t kauf = 0, test_bis = 0, wart_beg = 0, wart_end = 0, update = 0, abo_beg = 0, abo_end = 0, ablauf = 0;
  int32_t stand = 0, t_ablauf = 0, mt_ablauf = 0, m_ablauf = 0;
  int zaehler = 0, monat = 0, jahr = 0, monat1 = 0, jahr1 = 0, lizenznr = 0, max_benutz = 0, oberstufe = 0;
  int reportgen = 0, ben_code = 0, quam = 0;
};

std::unique_ptr<TableGen> MakeSoftware(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<SoftCtx>>(seed, [&w](Rng& rng, uint32_t recno, SoftCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.s = &w.CustomerOf(rng);
    // Redraws until the product is of kind "S" or "L", so the product list needs at least one such
    // product or this loop does not end.
    do {
      c.p = &rng.Pick(w.products);
    } while (c.p->leistart != "S" && c.p->leistart != "L");
    c.vers = std::to_string(rng.Between(3, 9)) + "." + std::to_string(rng.Below(10));
    c.vers1 = rng.Percent(40) ? c.vers : "";
    c.merker = rng.Percent(15) ? (rng.Percent(50) ? "A" : "b") : "";
    c.kauf = rng.Percent(5) ? 0 : DayIn(rng, 2010 + static_cast<int>(rng.Below(15)));
    int y = 0, m = 0, d = 0;
    // Without a purchase date month and year stay 0, and the numeric fields show 0.
    if (c.kauf) YmdFromJulian(c.kauf, &y, &m, &d);
    c.monat = m;
    c.jahr = y;
    // Ten days before purchase, or before ReferenceDay when there is no purchase date.
    c.test_bis = rng.Percent(30) ? (c.kauf ? c.kauf : ReferenceDay()) - 10 : 0;
    if (rng.Percent(60) && c.kauf) {
      c.wart_beg = c.kauf + rng.Between(0, 60);
      // Maintenance runs 1 to 3 years of 365 days from a start up to 60 days after purchase;
      // ABLAUFDAT repeats its end.
      c.wart_end = c.wart_beg + 365 * rng.Between(1, 3);
    }
    c.update = rng.Percent(50) ? DayIn(rng, 2018 + static_cast<int>(rng.Below(7))) : 0;
    if (rng.Percent(30) && c.kauf) {
      c.abo_beg = c.kauf;
      c.abo_end = c.kauf + 365 * 3;
    }
    c.ablauf = c.wart_end;
    c.zaehler = static_cast<int>(rng.Below(20));
    c.monat1 = c.update ? rng.Between(1, 12) : 0;
    c.jahr1 = c.update ? 2018 + static_cast<int>(rng.Below(7)) : 0;
    c.lizenznr = rng.Between(1, 20);
    auto key = [&rng]() {
      static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
      std::string k;
      // Seven characters from a 32-character set with a '-' in the middle position, three
      // characters on each side.
      for (int i = 0; i < 7; ++i) k += i == 3 ? '-' : kChars[rng.Below(32)];
      return k;
    };
    for (std::string& l : c.lizenz) l = rng.Percent(70) ? key() : "";
    c.vers_liz = c.vers;
    c.max_benutz = rng.Between(1, 30);
    c.oberstufe = rng.Percent(40) ? rng.Between(50, 400) : 0;
    c.reportgen = rng.Percent(30) ? rng.Between(1, 20) : 0;
    c.ben_code = static_cast<int>(rng.Below(100000));
    c.feno = rng.Percent(30) ? "FENO-" + Digits(rng.Below(1000000), 6) : "";
    // Status day: up to 400 days after purchase, or within the 400 days before ReferenceDay
    // without one, never past ReferenceDay.
    c.stand = std::min(ReferenceDay(), (c.kauf ? c.kauf : ReferenceDay() - 400) + rng.Between(0, 400));
    c.filter_bez = rng.Percent(20) ? rng.Pick(w.filter_names) : "";
    c.weitere1 = rng.Percent(25) ? rng.Pick(w.sentences) : "";
    c.weitere2 = rng.Percent(10) ? rng.Pick(w.sentences) : "";
    // A number built as 202000 plus a month 1..12 plus 100 times 0..4: month 7 and step 3 give
    // 202307.
    c.quam = rng.Percent(20) ? 202000 + rng.Between(1, 12) + 100 * rng.Between(0, 4) : 0;
    if (rng.Percent(25)) {
      c.t_ablauf = std::min(ReferenceDay(), c.stand + 30);
      for (std::string& l : c.t_lizenz) l = key();
    }
    if (rng.Percent(15)) {
      c.mt_ablauf = std::min(ReferenceDay(), c.stand + 60);
      c.m_ablauf = c.mt_ablauf;
      for (std::string& l : c.m_lizenz) l = key();
    }
    c.seriennr = "SN" + Digits(rng.Next() % 10000000000ull, 10);
  });
  AddSchool(*g);
  AddContact(*g);
  // Mirrors the deletion mark drawn in PrepareBase.
  g->Num("SIGNAL", [](const SoftCtx& c) { return c.deleted ? 1 : 0; });
  g->Text("MERKER", [](const SoftCtx& c) { return c.merker; });
  // Same value as the rule AddSchool added for this name. Both rules run, in order.
  g->Text("STRASSESCH", [](const SoftCtx& c) { return c.s->strasse; });
  g->Text("PRODUKT", [](const SoftCtx& c) { return c.p->name; });
  g->Text("LETZTVERS", [](const SoftCtx& c) { return c.vers; });
  g->Text("LETZTVERS1", [](const SoftCtx& c) { return c.vers1; });
  g->Date("KAUFDATUM", [](const SoftCtx& c) { return c.kauf; });
  g->Date("TEST_BIS", [](const SoftCtx& c) { return c.test_bis; });
  g->Date("WART_BEG", [](const SoftCtx& c) { return c.wart_beg; });
  g->Date("WART_END", [](const SoftCtx& c) { return c.wart_end; });
  g->Date("UPDATE", [](const SoftCtx& c) { return c.update; });
  g->Date("ABO_BEG", [](const SoftCtx& c) { return c.abo_beg; });
  g->Date("ABO_END", [](const SoftCtx& c) { return c.abo_end; });
  g->Num("ZAEHLER", [](const SoftCtx& c) { return c.zaehler; });
  g->Num("MONAT", [](const SoftCtx& c) { return c.monat; });
  g->Num("JAHR", [](const SoftCtx& c) { return c.jahr; });
  g->Num("MONAT1", [](const SoftCtx& c) { return c.monat1; });
  g->Num("JAHR1", [](const SoftCtx& c) { return c.jahr1; });
  g->Num("LIZENZNR", [](const SoftCtx& c) { return c.lizenznr; });
  g->Text("SCHULBEZ1", [](const SoftCtx& c) { return c.s->name1; });
  g->Text("SCHULBEZ2", [](const SoftCtx& c) { return c.s->name2; });
  g->Date("ABLAUFDAT", [](const SoftCtx& c) { return c.ablauf; });
  g->Range("LIZENZ", 1, 3, [](const SoftCtx& c, Row& r, int i, int k) { r.Text(i, c.lizenz[k - 1]); });
  g->Text("VERS_LIZ", [](const SoftCtx& c) { return c.vers_liz; });
  g->Num("MAX_BENUTZ", [](const SoftCtx& c) { return c.max_benutz; });
  g->Num("OBERSTUFE", [](const SoftCtx& c) { return c.oberstufe; });
  g->Num("REPORTGEN", [](const SoftCtx& c) { return c.reportgen; });
  g->Num("BEN_CODE", [](const SoftCtx& c) { return c.ben_code; });
  g->Text("FENO_LIZ", [](const SoftCtx& c) { return c.feno; });
  g->Text("LEISTART", [](const SoftCtx& c) { return c.p->leistart; });
  g->Num("LEISTNR", [](const SoftCtx& c) { return c.p->leistnr; });
  g->Date("STAND", [](const SoftCtx& c) { return c.stand; });
  g->Num("PRODUKT_NR", [](const SoftCtx& c) { return c.p->nr; });
  g->Text("FILTER_BEZ", [](const SoftCtx& c) { return c.filter_bez; });
  g->Text("WEITERE1", [](const SoftCtx& c) { return c.weitere1; });
  g->Text("WEITERE2", [](const SoftCtx& c) { return c.weitere2; });
  g->Num("QUAM_DAT", [](const SoftCtx& c) { return c.quam; });
  // Filled with the contact's name only when the first licence key exists.
  g->Text("LIZ_3_N", [](const SoftCtx& c) { return c.lizenz[0].empty() ? "" : c.s->kontakt.name; });
  g->Text("P_LIZ_NR", [](const SoftCtx& c) { return c.lizenz[0]; });
  g->Num("ABTEILUNG", [](const SoftCtx& c) { return c.p->abteilung; });
  AddLog(*g);
  g->Date("T_ABLAUF", [](const SoftCtx& c) { return c.t_ablauf; });
  g->Range("T_LIZENZ", 1, 3, [](const SoftCtx& c, Row& r, int i, int k) { r.Text(i, c.t_lizenz[k - 1]); });
  g->Date("MT_ABLAUF", [](const SoftCtx& c) { return c.mt_ablauf; });
  g->Range("MT_LIZENZ", 1, 3, [](const SoftCtx& c, Row& r, int i, int k) { r.Text(i, c.m_lizenz[k - 1]); });
  g->Range("M_LIZENZ", 1, 3, [](const SoftCtx& c, Row& r, int i, int k) { r.Text(i, c.m_lizenz[k - 1]); });
  g->Date("M_ABLAUF", [](const SoftCtx& c) { return c.m_ablauf; });
  g->Text("T_VERS_LIZ", [](const SoftCtx& c) { return c.t_ablauf ? c.vers : ""; });
  g->Text("M_VERS_LI", [](const SoftCtx& c) { return c.m_ablauf ? c.vers : ""; });
  g->Text("MT_VERS_LI", [](const SoftCtx& c) { return c.mt_ablauf ? c.vers : ""; });
  // The text Dtos returns for the update day is read as a number; without an update the field gets
  // 0.
  g->Num("TOOLS_DAT", [](const SoftCtx& c) { return c.update ? std::stoll(Dtos(c.update)) : 0; });
  g->Text("SERIENNR", [](const SoftCtx& c) { return c.seriennr; });
  // Any logical field of this layout that no rule names gets its per-field, per-record flag in
  // Fill.
  g->FillUnnamedFlags();
  return g;
}

// ------------------------------------------------------------- ANWENDER

struct AnwCtx : Base {
  Person person;
  const Product* p = nullptr;
  int sortierung = 0;
  bool brief = false;
  std::string durchwahl, handy, abteil;
};

std::unique_ptr<TableGen> MakeAnwender(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<AnwCtx>>(seed, [&w](Rng& rng, uint32_t recno, AnwCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.s = &w.CustomerOf(rng);
    // The contact person of the school in about 30 % of records, a random person otherwise.
    c.person = rng.Percent(30) ? c.s->kontakt : w.RandomPerson(rng);
    c.p = &rng.Pick(w.products);
    c.sortierung = rng.Between(1, 9);
    c.brief = rng.Percent(60);
    c.durchwahl = rng.Percent(50) ? Digits(rng.Below(1000), 3) : "";
    c.handy = rng.Percent(30) ? "0160/" + Digits(rng.Next() % 10000000, 7) : "";
    static const char* kAbt[] = {"Verwaltung", "Oberstufe", "Sek. I", "EDV", ""};
    // One of five departments, the last of which is empty, so about a fifth of records have none.
    c.abteil = W(kAbt[rng.Below(5)]);
  });
  g->Num("SIGNAL", [](const AnwCtx& c) { return c.brief ? 1 : 0; });
  g->Text("MERKER", [](const AnwCtx& c) { return c.brief ? "B" : ""; });
  AddSchool(*g);
  AddContact(*g);
  // These rules come after AddContact's rules of the same names and run later, so the drawn
  // person's data overwrites the school contact.
  g->Text("KONTNAME", [](const AnwCtx& c) { return c.person.name; });
  g->Text("KONTVORNA", [](const AnwCtx& c) { return c.person.vorname; });
  g->Text("KONTANRE", [](const AnwCtx& c) { return c.person.anrede; });
  g->Text("KONTTITEL", [](const AnwCtx& c) { return c.person.titel; });
  g->Text("KONTSTR", [](const AnwCtx& c) { return c.s->strasse; });
  g->Text("KONTPLZ", [](const AnwCtx& c) { return c.s->plz; });
  g->Text("KONTORT", [](const AnwCtx& c) { return c.s->ort; });
  // The one-character gender code as a string of length one.
  g->Text("GESCHLECHT", [](const AnwCtx& c) { return std::string(1, c.person.geschlecht); });
  g->Bool("BRIEF", [](const AnwCtx& c) { return c.brief; });
  g->Num("SORTIERUNG", [](const AnwCtx& c) { return c.sortierung; });
  g->Num("PRODUKT_NR", [](const AnwCtx& c) { return c.p->nr; });
  g->Text("PRODUKT", [](const AnwCtx& c) { return c.p->name; });
  g->Text("DURCHWAHL", [](const AnwCtx& c) { return c.durchwahl; });
  g->Text("HANDY", [](const AnwCtx& c) { return c.handy; });
  AddLog(*g);
  g->Text("ABTEIL", [](const AnwCtx& c) { return c.abteil; });
  return g;
}

// ------------------------------------------------------------- FILTER / STATFILT

struct FiltCtx : Base {
  std::string bez, f1, f2, datei, report, nummer, ersatzfeld, ersatzmit, ohne;
  int32_t datum = 0;
  int signal = 0;
};

// Used for both FILTER and STATFILT; their layouts decide which of these rules bind.
std::unique_ptr<TableGen> MakeFilter(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<FiltCtx>>(seed, [&w](Rng& rng, uint32_t recno, FiltCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.bez = rng.Pick(w.filter_names);
    // About 40 % of names get a weighted year appended.
    if (rng.Percent(40)) c.bez += " " + std::to_string(WeightedYear(rng));
    c.f1 = rng.Pick(w.filter_exprs);
    c.f2 = rng.Percent(30) ? rng.Pick(w.filter_exprs) : "";
    static const char* kFiles[] = {"ZEKKART.DBF", "FAKTURA.DBF", "SOFTWARE.DBF", "ANWENDER.DBF", "ANGEBOT.DBF"};
    c.datei = kFiles[rng.Below(5)];
    static const char* kReports[] = {"LISTE1", "LISTE2", "ETIKETT", "SERIEN", ""};
    c.report = kReports[rng.Below(5)];
    // Record number modulo 1000 as three digits, so numbers repeat after 999 records.
    c.nummer = Digits(recno % 1000, 3);
    c.datum = DayIn(rng, 2015 + static_cast<int>(rng.Below(10)));
    c.ersatzfeld = rng.Percent(20) ? "LAND" : "";
    // A replacement text exists only when a replacement field was chosen.
    c.ersatzmit = c.ersatzfeld.empty() ? "" : W("Nordrhein-Westfalen, Bayern, Baden-Württemberg");
    c.ohne = rng.Percent(10) ? rng.Pick(w.filter_exprs) : "";
    c.signal = rng.Percent(20) ? 1 : 0;
  });
  g->Num("SIGNAL", [](const FiltCtx& c) { return c.signal; });
  g->Text("BEZEICHNG", [](const FiltCtx& c) { return c.bez; });
  g->Date("DATUM", [](const FiltCtx& c) { return c.datum; });
  g->Text("FILTER1", [](const FiltCtx& c) { return c.f1; });
  g->Text("FILTER2", [](const FiltCtx& c) { return c.f2; });
  g->Text("DATEI", [](const FiltCtx& c) { return c.datei; });
  g->Text("REPORT", [](const FiltCtx& c) { return c.report; });
  g->Text("NUMMER", [](const FiltCtx& c) { return c.nummer; });
  g->Text("ERSATZFELD", [](const FiltCtx& c) { return c.ersatzfeld; });
  g->Text("ERSATZMIT", [](const FiltCtx& c) { return c.ersatzmit; });
  g->Text("OHNE_WAHL", [](const FiltCtx& c) { return c.ohne; });
  g->Text("BENUTZER", [](const FiltCtx& c) { return c.ln->login; });
  return g;
}

// ------------------------------------------------------------- ZEKTRAG

struct TragCtx : Base {
  const Authority* a = nullptr;
  std::string kreis;
};

std::unique_ptr<TableGen> MakeZektrag(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<TragCtx>>(seed, [&w](Rng& rng, uint32_t recno, TragCtx& c) {
    PrepareBase(w, rng, recno, c);
    // Authorities are taken in list order and repeat after the last one.
    c.a = &w.authorities[(recno - 1) % w.authorities.size()];
    c.kreis = rng.Percent(50) ? W("Kreis ") + rng.Pick(w.towns).name : "";
  });
  g->Num("SIGNAL", [](const TragCtx&) { return 0; });
  g->Text("BEZEICHNG1", [](const TragCtx& c) { return c.a->bez1; });
  g->Text("BEZEICHNG2", [](const TragCtx& c) { return c.a->bez2; });
  g->Text("TELEFON", [](const TragCtx& c) { return c.a->telefon; });
  g->Text("FAX", [](const TragCtx& c) { return c.a->fax; });
  g->Text("EMAIL", [](const TragCtx& c) { return c.a->email; });
  g->Text("STRASSE", [](const TragCtx& c) { return c.a->strasse; });
  g->Text("POSTFACH", [](const TragCtx& c) { return c.a->postfach; });
  g->Text("PLZ", [](const TragCtx& c) { return c.a->plz; });
  g->Text("ORT", [](const TragCtx& c) { return c.a->ort; });
  g->Text("SACHBEARB", [](const TragCtx& c) { return c.a->sachb.name; });
  g->Text("ANREDE", [](const TragCtx& c) { return c.a->sachb.anrede; });
  g->Text("TITEL", [](const TragCtx& c) { return c.a->sachb.titel; });
  g->Text("SACHBEARB1", [](const TragCtx& c) { return c.a->sachb1.name; });
  g->Text("ANREDE1", [](const TragCtx& c) { return c.a->sachb1.anrede; });
  g->Text("TITEL1", [](const TragCtx& c) { return c.a->sachb1.titel; });
  g->Text("EMAIL1", [](const TragCtx& c) { return c.a->email1; });
  g->Num("IN_SCHULE", [](const TragCtx& c) { return c.a->in_schule; });
  g->Text("TELEFON1", [](const TragCtx& c) { return c.a->telefon1; });
  g->Text("HANDY", [](const TragCtx& c) { return c.a->handy; });
  g->Text("HANDY1", [](const TragCtx& c) { return c.a->handy1; });
  g->Text("DURCHWAHL", [](const TragCtx& c) { return c.a->durchwahl; });
  g->Text("DURCHWAHL1", [](const TragCtx& c) { return c.a->durchwahl1; });
  AddLog(*g);
  g->Text("KREIS", [](const TragCtx& c) { return c.kreis; });
  return g;
}

// ------------------------------------------------------------- ETIKETT

struct EtikCtx : Base {
  Person person;
  bool seminar = false;
  std::string bemerkung, postfach;
};

std::unique_ptr<TableGen> MakeEtikett(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<EtikCtx>>(seed, [&w](Rng& rng, uint32_t recno, EtikCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.s = &w.CustomerOf(rng);
    // Half the labels are addressed to the school's contact, half to a random person.
    c.person = rng.Percent(50) ? c.s->kontakt : w.RandomPerson(rng);
    c.seminar = rng.Percent(20);
    c.bemerkung = rng.Percent(30) ? rng.Pick(w.sentences) : "";
    c.postfach = rng.Percent(20) ? Digits(rng.Below(100000), 5) : "";
  });
  g->Num("SIGNAL", [](const EtikCtx& c) { return c.seminar ? 1 : 0; });
  g->Text("BEZEICHNG1", [](const EtikCtx& c) { return c.s->name1; });
  g->Text("BEZEICHNG2", [](const EtikCtx& c) { return c.s->name2; });
  g->Text("NAME", [](const EtikCtx& c) { return c.person.name; });
  g->Text("VORNAME", [](const EtikCtx& c) { return c.person.vorname; });
  g->Text("ANREDE", [](const EtikCtx& c) { return c.person.anrede; });
  g->Text("TITEL", [](const EtikCtx& c) { return c.person.titel; });
  g->Text("STRASSE", [](const EtikCtx& c) { return c.s->strasse; });
  g->Text("PLZ", [](const EtikCtx& c) { return c.s->plz; });
  g->Text("ORT", [](const EtikCtx& c) { return c.s->ort; });
  g->Text("POSTFACH", [](const EtikCtx& c) { return c.postfach; });
  g->Bool("SEMINAR", [](const EtikCtx& c) { return c.seminar; });
  g->Text("TELEFON", [](const EtikCtx& c) { return c.s->telefon; });
  g->Text("FAX", [](const EtikCtx& c) { return c.s->fax; });
  // The label's e-mail is the contact's address, not the school's general one.
  g->Text("EMAIL", [](const EtikCtx& c) { return c.s->kontemail; });
  g->Text("BEMERKUNG", [](const EtikCtx& c) { return c.bemerkung; });
  g->Text("LAND", [](const EtikCtx& c) { return c.s->land; });
  return g;
}

// ------------------------------------------------------------- STATIST

struct StatCtx : Base {
  const Product* p = nullptr;
  int32_t datum = 0;
  int monat = 0, jahr = 0, menge = 0, abt = 0, abt_menge = 0, quartal = 0;
  int64_t aus = 0, ein = 0, rest = 0, abt_aus = 0, abt_ein = 0, posten = 0, einz = 0;
  std::string gruppe, rech_typ, raten_typ, bemerkung, formular;
  bool seminar = false;
};

std::unique_ptr<TableGen> MakeStatist(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<StatCtx>>(seed, [&w](Rng& rng, uint32_t recno, StatCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.s = &w.CustomerOf(rng);
    c.p = &rng.Pick(w.products);
    c.jahr = WeightedYear(rng);
    // About 5 % have no date; then the month stays 1 and the quarter 1.
    c.datum = rng.Percent(5) ? 0 : DayIn(rng, c.jahr);
    int y, d;
    c.monat = 1;
    if (c.datum) YmdFromJulian(c.datum, &y, &c.monat, &d);
    // Quarter from the month: month 8 gives (8 - 1) / 3 + 1 = 3.
    c.quartal = (c.monat - 1) / 3 + 1;
    c.menge = rng.Between(1, 40);
    c.aus = PriceIn(c.p->vk_cents, c.jahr) * c.menge;
    // About 80 % are fully paid; the rest received 0 to 90 % of the amount in steps of 10 %.
    c.ein = rng.Percent(80) ? c.aus : c.aus * rng.Between(0, 9) / 10;
    c.rest = c.aus - c.ein;
    c.abt = c.p->abteilung;
    // The department figures are derived halves: 7 units give 7 / 2 + 1 = 4.
    c.abt_menge = c.menge / 2 + 1;
    c.abt_aus = c.aus / 2;
    c.abt_ein = c.ein / 2;
    c.posten = rng.Between(1, 500) * 100;
    c.einz = PriceIn(c.p->vk_cents, c.jahr);
    static const char* kGroups[] = {"A", "B", "C", "D", "E"};
    c.gruppe = kGroups[rng.Below(5)];
    static const char* kTypes[] = {"RE", "GS", "AN"};
    c.rech_typ = kTypes[rng.Below(3)];
    c.raten_typ = rng.Percent(20) ? "Monat" : "";
    c.bemerkung = rng.Percent(20) ? rng.Pick(w.sentences) : "";
    c.seminar = c.p->leistart == "D";
    c.formular = rng.Percent(50) ? "STAT" + Digits(rng.Below(100), 2) : "";
  });
  g->Text("ARCHIV_NR", [](const StatCtx& c) { return c.s->archiv_nr; });
  g->Text("SCHULNAME1", [](const StatCtx& c) { return c.s->name1; });
  g->Text("SCHULNAME2", [](const StatCtx& c) { return c.s->name2; });
  g->Num("SIGNAL", [](const StatCtx&) { return 0; });
  g->Date("DATUM", [](const StatCtx& c) { return c.datum; });
  g->Num("MONAT", [](const StatCtx& c) { return c.monat; });
  // Indexes the month names with monat - 1, so monat must stay in 1..12.
  g->Text("MONATNAME", [&w](const StatCtx& c) { return w.months[static_cast<size_t>(c.monat - 1)]; });
  g->Num("JAHRGANG", [](const StatCtx& c) { return c.jahr; });
  g->Money("REBETRAUS", [](const StatCtx& c) { return c.aus; });
  g->Money("REBETREIN", [](const StatCtx& c) { return c.ein; });
  g->Money("RETZREST", [](const StatCtx& c) { return c.rest; });
  g->Num("GESMENGE", [](const StatCtx& c) { return c.menge; });
  g->Num("ABTEILUNG", [](const StatCtx& c) { return c.abt; });
  g->Num("ABT_MENGE", [](const StatCtx& c) { return c.abt_menge; });
  g->Money("ABT_AUSG", [](const StatCtx& c) { return c.abt_aus; });
  g->Money("ABT_EING", [](const StatCtx& c) { return c.abt_ein; });
  g->Money("ABT_OFFEN", [](const StatCtx& c) { return c.abt_aus - c.abt_ein; });
  // Received over issued as a percentage with two decimals: equal amounts give 10000, stored as
  // 100.00. An amount of 0 issued gives 0 and avoids division by zero.
  g->Money("ABT_PROZ", [](const StatCtx& c) { return c.abt_aus ? c.abt_ein * 10000 / c.abt_aus : 0; });
  g->Money("POSTEN", [](const StatCtx& c) { return c.posten; });
  g->Text("RECH_TYP", [](const StatCtx& c) { return c.rech_typ; });
  g->Text("RATEN_TYP", [](const StatCtx& c) { return c.raten_typ; });
  g->Text("BEMERKUNG", [](const StatCtx& c) { return c.bemerkung; });
  g->Text("GRUPPE", [](const StatCtx& c) { return c.gruppe; });
  g->Money("EINZ_SUMM", [](const StatCtx& c) { return c.einz; });
  g->Bool("SEMINAR", [](const StatCtx& c) { return c.seminar; });
  g->Text("LAND", [](const StatCtx& c) { return c.s->land; });
  g->Text("PRODUKT", [](const StatCtx& c) { return c.p->name; });
  // The name with a hyphen is the one the old layout of this group drops.
  g->Num("LIZ-GRUPPE", [](const StatCtx& c) { return c.p->liz_gruppe; });
  g->Text("FORMULAR", [](const StatCtx& c) { return c.formular; });
  g->Num("QUARTAL", [](const StatCtx& c) { return c.quartal; });
  return g;
}

// ------------------------------------------------------------- USER

struct UserCtx : Base {
  const Staff* u = nullptr;
  int nummer = 0;
  int32_t logdatum = 0, einlog = 0, wicht_dat = 0;
  std::string zeit, wicht_zeit, wichtig1, wichtig2, teststr;
  int32_t dat[10] = {};
  std::string text[10];
  int zeit_h[10] = {};  // hundredths of an hour
};

std::unique_ptr<TableGen> MakeUser(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<UserCtx>>(seed, [&w](Rng& rng, uint32_t recno, UserCtx& c) {
    PrepareBase(w, rng, recno, c);
    // Staff members are taken in list order and repeat.
    c.u = &w.staff[(recno - 1) % w.staff.size()];
    // Numbers run 1 to 99 and then start over.
    c.nummer = static_cast<int>((recno - 1) % 99) + 1;
    c.logdatum = DayIn(rng, 2024);
    // The earlier login day lies 0 to 29 days before the last one.
    c.einlog = c.logdatum - static_cast<int32_t>(rng.Below(30));
    c.zeit = OfficeTime(rng, true);
    c.teststr = rng.Percent(50) ? "TEST" : "";
    if (rng.Percent(30)) {
      c.wicht_dat = DayIn(rng, 2024);
      c.wicht_zeit = OfficeTime(rng, true);
      c.wichtig1 = rng.Pick(w.sentences);
      c.wichtig2 = rng.Percent(50) ? rng.Pick(w.sentences) : "";
    }
    // 0 to 10 diary entries fill slots from 0 upward; unused slots keep date 0.
    int used = rng.Between(0, 10);
    for (int k = 0; k < used; ++k) {
      c.dat[k] = DayIn(rng, 2023 + static_cast<int>(rng.Below(2)));
      c.text[k] = rng.Pick(w.sentences);
      c.zeit_h[k] = rng.Between(25, 800);
    }
  });
  g->Num("SIGNAL", [](const UserCtx&) { return 0; });
  g->Num("NUMMER", [](const UserCtx& c) { return c.nummer; });
  g->Text("NAME", [](const UserCtx& c) { return c.u->login; });
  g->Text("PASSWORT", [](const UserCtx& c) { return c.u->password; });
  g->Date("LOGDATUM", [](const UserCtx& c) { return c.logdatum; });
  g->Date("EINLOG", [](const UserCtx& c) { return c.einlog; });
  g->Text("TESTSTR", [](const UserCtx& c) { return c.teststr; });
  g->Text("ZEIT", [](const UserCtx& c) { return c.zeit; });
  g->Text("WICHTIG1", [](const UserCtx& c) { return c.wichtig1; });
  g->Text("WICHTIG2", [](const UserCtx& c) { return c.wichtig2; });
  g->Date("WICHT_DAT", [](const UserCtx& c) { return c.wicht_dat; });
  g->Text("WICHT_ZEIT", [](const UserCtx& c) { return c.wicht_zeit; });
  g->Range("DAT", 1, 10, [](const UserCtx& c, Row& r, int i, int k) { r.Date(i, c.dat[k - 1]); });
  g->Range("TEXT", 1, 10, [](const UserCtx& c, Row& r, int i, int k) { r.Text(i, c.text[k - 1]); });
  g->Range("ZEIT", 1, 10, [](const UserCtx& c, Row& r, int i, int k) {
    // Hours stored with two decimals from hundredths: 25 becomes 0.25, 800 becomes 8.00. Only
    // slots with a date get one.
    if (c.dat[k - 1]) r.Num(i, c.zeit_h[k - 1], 2);
  });
  // True exactly for slots holding a diary entry. These fields are named, so FillUnnamedFlags
  // leaves them alone.
  g->Range("OK", 1, 10, [](const UserCtx& c, Row& r, int i, int k) { r.Bool(i, c.dat[k - 1] != 0); });
  g->Text("DATEI_ENDG", [](const UserCtx&) { return std::string(".DOC"); });
  g->Bool("TERMINE", [](const UserCtx& c) { return c.wicht_dat != 0; });
  g->Text("EXCEL_VERZ", [](const UserCtx&) { return W("C:\\Programme\\Microsoft Office\\Office\\"); });
  g->Text("WORD_VERZ", [](const UserCtx& c) { return W("C:\\Eigene Dateien\\Briefe\\") + c.u->login; });
  g->Text("DRUCKER", [](const UserCtx&) { return W("HP LaserJet 4 an LPT1:"); });
  g->FillUnnamedFlags();
  return g;
}

// ------------------------------------------------------------- STAFFEL

struct StaffCtx : Base {
  const Product* p = nullptr;
  int gruppe = 0, steps = 0, usteps = 0, base = 0;
  int32_t gueltig = 0;
};

std::unique_ptr<TableGen> MakeStaffel(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<StaffCtx>>(seed, [&w](Rng& rng, uint32_t recno, StaffCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.p = &w.products[(recno - 1) % w.products.size()];
    c.gruppe = static_cast<int>((recno - 1) % 99) + 1;
    c.steps = rng.Between(2, 10);
    c.usteps = rng.Between(0, 5);
    c.base = rng.Between(2, 5);
    c.gueltig = DayIn(rng, 2015 + static_cast<int>(rng.Below(10)));
  });
  g->Num("SIGNAL", [](const StaffCtx&) { return 0; });
  g->Num("LIZ_GRUPPE", [](const StaffCtx& c) { return c.gruppe; });
  g->Text("PRODUKT", [](const StaffCtx& c) { return c.p->name; });
  // Scales: 1 to b, b+1 to 2b ... with 2.5 % more discount per step.
  for (const char* kind : {"N", "U"}) {
    // The "N" scale has ten slots and the "U" scale five; each record fills only its drawn number
    // of steps.
    int max = kind[0] == 'N' ? 10 : 5;
    bool n = kind[0] == 'N';
    g->Range(std::string("VON_") + kind, 1, max, [n](const StaffCtx& c, Row& r, int i, int k) {
      // Example with base 3 and 4 steps: from 1, 4, 7, 10; to 3, 6, 9 and, for the last step,
      // 9999; discounts 0.0, 2.5, 5.0, 7.5.
      if (k <= (n ? c.steps : c.usteps)) r.Num(i, (k - 1) * c.base + 1);
    });
    g->Range(std::string("BIS_") + kind, 1, max, [n](const StaffCtx& c, Row& r, int i, int k) {
      if (k <= (n ? c.steps : c.usteps)) r.Num(i, k == (n ? c.steps : c.usteps) ? 9999 : k * c.base);
    });
    g->Range(std::string("PROZ_") + kind, 1, max, [n](const StaffCtx& c, Row& r, int i, int k) {
      if (k <= (n ? c.steps : c.usteps)) r.Num(i, (k - 1) * 25, 1);
    });
  }
  g->Date("GUELTIG", [](const StaffCtx& c) { return c.gueltig; });
  return g;
}

// ------------------------------------------------------------- SYSINFO

struct SysCtx : Base {
  const Staff* u = nullptr;
  int re_zaehl = 0, farbe[4] = {}, zeile = 0, spalte = 0;
  int64_t saldo = 0;
};

std::unique_ptr<TableGen> MakeSysinfo(const World& w, uint64_t seed) {
  auto g = std::make_unique<RuleGen<SysCtx>>(seed, [&w](Rng& rng, uint32_t recno, SysCtx& c) {
    PrepareBase(w, rng, recno, c);
    c.u = &w.staff[(recno - 1) % w.staff.size()];
    c.re_zaehl = static_cast<int>(rng.Below(1000000));
    // A balance in cents from -5000000 up to 44999999.
    c.saldo = static_cast<int64_t>(rng.Below(50000000)) - 5000000;
    // Below(16777216) keeps the first colour value within 24 bits; the other three stay below 256.
    c.farbe[0] = static_cast<int>(rng.Below(16777216));
    for (int k = 1; k < 4; ++k) c.farbe[k] = static_cast<int>(rng.Below(256));
    c.zeile = rng.Between(1, 40);
    c.spalte = rng.Between(1, 80);
  });
  g->Text("ANSPRECH", [](const SysCtx& c) { return c.u->login; });
  g->Num("BILD", [](const SysCtx& c) { return c.farbe[1] % 10; });
  g->Text("IK_NUMMER", [](const SysCtx& c) { return "IK" + Digits(static_cast<uint64_t>(c.re_zaehl), 9); });
  g->Text("NAME", [](const SysCtx&) { return W("Schulsoftware Müller & Söhne GmbH"); });
  g->Num("RE_ZAEHL", [](const SysCtx& c) { return c.re_zaehl; });
  g->Money("SALDO", [](const SysCtx& c) { return c.saldo; });
  g->Num("FARBE0", [](const SysCtx& c) { return c.farbe[0]; });
  // FARBE1 to FARBE3 take array slots 1 to 3, while FARBE0 has its own rule for slot 0.
  g->Range("FARBE", 1, 3, [](const SysCtx& c, Row& r, int i, int k) { r.Num(i, c.farbe[k]); });
  g->Text("MUSTER", [](const SysCtx&) { return W("Karo grün"); });
  g->Num("NET_VERS", [](const SysCtx&) { return 3; });
  g->Num("NET_ZEIT", [](const SysCtx&) { return 5; });
  g->Text("HINTERGRD", [](const SysCtx&) { return std::string("HINTER1"); });
  g->Text("LOGO", [](const SysCtx&) { return std::string("LOGO.BMP"); });
  g->Num("ZEILE", [](const SysCtx& c) { return c.zeile; });
  g->Num("SPALTE", [](const SysCtx& c) { return c.spalte; });
  g->Num("ZEILE1", [](const SysCtx& c) { return c.zeile * 2; });
  g->Num("SPALTE1", [](const SysCtx& c) { return c.spalte * 2; });
  g->Text("AUTO_SICH2", [](const SysCtx&) { return W("A:\\SICHERUNG"); });
  g->Text("REPORT", [](const SysCtx&) { return W("C:\\FAKTURA\\REPORTS\\"); });
  g->Num("A_PLAN", [](const SysCtx& c) { return c.zeile % 12; });
  g->Text("KASSENBUCH", [](const SysCtx&) { return W("Kassenbuch Geschäftsstelle"); });
  g->Num("WIN_95_NT", [](const SysCtx&) { return 2; });
  g->Text("WAEHRG1", [](const SysCtx&) { return std::string("EUR"); });
  // 1955830 with six decimals is stored as 1.955830.
  g->Num("WAEHRG2", [](const SysCtx&) { return 1955830; }, 6);
  g->Num("DRUCKZAHL", [](const SysCtx& c) { return 1 + c.farbe[2] % 3; });
  g->Text("TONE", [](const SysCtx&) { return std::string("DING.WAV"); });
  static const char* kTexts[] = {"Rechnung", "Gutschrift", "Mahnung", "Angebot", "Lieferschein",
                                 "Auftragsbestätigung", "Zahlungserinnerung", "Storno", "Ratenplan",
                                 "Kündigung"};
  for (const char* stem : {"P_FART", "V_FART", "L_FART", "PF_FART", "B_FART", "E_FART", "RE_FART", "PO_FART",
                           "I_FART"}) {
    // Each of the nine stems gets all ten texts in list order.
    g->Range(stem, 1, 10, [](const SysCtx&, Row& r, int i, int k) { r.Text(i, W(kTexts[k - 1])); });
  }
  g->Range("SCRIPT", 1, 7, [](const SysCtx&, Row& r, int i, int k) { r.Text(i, "Script " + std::to_string(k)); });
  g->Range("SCRIPT_P", 1, 7,
           [](const SysCtx&, Row& r, int i, int k) { r.Text(i, "SCRIPT" + std::to_string(k) + ".PRG"); });
  g->Range("WORD_BUT", 1, 5, [](const SysCtx&, Row& r, int i, int k) { r.Text(i, "Brief " + std::to_string(k)); });
  g->Range("WORD_DAT", 1, 5,
           [](const SysCtx&, Row& r, int i, int k) { r.Text(i, "BRIEF" + std::to_string(k) + ".DOC"); });
  g->Range("EXCEL_BUT", 1, 5, [](const SysCtx&, Row& r, int i, int k) { r.Text(i, "Liste " + std::to_string(k)); });
  g->Range("EXCEL_DAT", 1, 5,
           [](const SysCtx&, Row& r, int i, int k) { r.Text(i, "LISTE" + std::to_string(k) + ".XLS"); });
  // Only the first five of the ten texts.
  g->Range("ACOMBO", 1, 5, [](const SysCtx&, Row& r, int i, int k) { r.Text(i, W(kTexts[k - 1])); });
  g->Range("D_FAKTOR", 1, 5, [](const SysCtx&, Row& r, int i, int k) { r.Num(i, k * 2); });
  g->Range("A_FAKTOR", 1, 5, [](const SysCtx&, Row& r, int i, int k) { r.Num(i, k + 10); });
  g->Num("ETI_LPT", [](const SysCtx&) { return 1; });
  g->Text("ETI_TYP", [](const SysCtx&) { return std::string("3x8"); });
  static const char* kLand[] = {"NRW", "BY", "NDS", "HE", "BW", "SH"};
  g->Range("LAND", 1, 6, [](const SysCtx&, Row& r, int i, int k) { r.Text(i, kLand[k - 1]); });
  static const char* kTyp[] = {"GS", "HS", "RS", "GY", "GES", "BBS", "FÖS", "OS"};
  g->Range("S_TYP", 1, 26, [](const SysCtx&, Row& r, int i, int k) {
    // Of the 26 school-type slots only the first 8 get a text; the rest stay blank.
    if (k <= 8) r.Text(i, W(kTyp[k - 1]));
  });
  g->Text("VERSION", [](const SysCtx&) { return std::string("2a"); });
  g->FillUnnamedFlags();
  return g;
}

// ------------------------------------------------------------- old layouts

std::vector<std::string> Stems(const std::string& stem, int from, int to) {
  std::vector<std::string> v;
  for (int k = from; k <= to; ++k) v.push_back(stem + std::to_string(k));
  return v;
}

// Concatenates the name lists in order; the argument is taken by value.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// The six names AddLog fills, which several old layouts drop.
const std::vector<std::string>& LogFields() {
  static const std::vector<std::string> v = {"LOGNAM_N", "LOGSTAT_N", "LOGDAT_N",
                                             "LOGNAM_G", "LOGSTAT_G", "LOGDAT_G"};
  return v;
}

std::map<std::string, OldLayoutSpec> BuildOldLayouts() {
  std::map<std::string, OldLayoutSpec> m;
  const auto& log = LogFields();
  // Each spec lists, in order: names dropped, widths widened, types changed, extra fields
  // appended, and a field name. That last name is always one of the same spec's widened fields.
  m["1"] = {Join({log, {"ABTEILUNG", "UPD_PREIS"}}),
            {{"PRODUKT", 70}, {"VK_PREIS", 10}},
            {},
            {{"ALT_NR", "C", 8, 0}, {"NOTIZ", "M", 10, 0}},
            "VK_PREIS"};
  m["2"] = {Join({log, {"TELANLAGE", "DRINGEND", "FILT_MERK", "KONTEMAIL"}}),
            {{"SCHULNAME1", 40}, {"SCHUELER", 7}},
            {},
            {{"KUNDE_SEIT", "D", 8, 0}, {"ALT_KDNR", "C", 8, 0}},
            "SCHUELER"};
  // FAKTURA and ANGEBOT (groups 3 and 4) share one old layout, which also turns BEMERKUNG into a
  // memo field.
  OldLayoutSpec fakt{Join({log, {"LIZ_GRUPPE", "SCHUELER", "GRD_PREIS", "PROZENT", "SEMINAR"}}),
                     {{"SCHULNAME1", 40}, {"GES_BETRAG", 10}},
                     {{"BEMERKUNG", 'M'}},
                     {{"DRUCK_KZ", "L", 1, 0}, {"FIBU_KTO", "C", 6, 0}},
                     "GES_BETRAG"};
  m["3"] = fakt;
  m["4"] = fakt;
  m["5"] = {{"SATZ"}, {{"SCHULNAME1", 40}, {"DRINGEND", 3}}, {}, {{"ERLEDIGT", "L", 1, 0}}, "DRINGEND"};
  m["6"] = {{}, {{"KOPFZEILE", 120}, {"IDNUMMER", 7}}, {}, {{"SEITE", "N", 3, 0}}, "IDNUMMER"};
  // The old SOFTWARE layout lacks the log fields, all three licence sets and the many T_, MT_ and
  // M_ fields of the current structure.
  m["7"] = {Join({log, Stems("T_LIZENZ", 1, 3), Stems("MT_LIZENZ", 1, 3), Stems("M_LIZENZ", 1, 3),
                  {"T_ABLAUF", "T_UV_WERT", "T_PAUSEN", "T_ABTEILG", "T_MEHRW", "T_VERTRET", "T_VPL_LI",
                   "T_KURSBL", "T_INFO", "T_STUD_PL", "T_PERIO_PL", "T_KOR_LI", "MT_ABLAUF", "MT_UV_WERT",
                   "MT_PAUSEN", "MT_ABTEILG", "MT_MEHRW", "MT_VERTRET", "MT_VPL_LI", "MT_KURSBL", "MT_INFO",
                   "MT_KOR_LI", "MT_STUDPL", "MT_PERIOPL", "M_PAUSEN", "M_ABTEILG", "M_MEHRW", "M_VERTRET",
                   "M_VPL_LI", "M_KURSBL", "M_INFO", "M_KOR_LI", "M_STUDPL", "M_PERIOPL", "M_ABLAUF",
                   "M_UV_WERT", "T_VERS_LIZ", "M_VERS_LI", "MT_VERS_LI", "TOOLS_DAT", "TOOLS_MERK"}}),
            {{"SCHULNAME1", 60}, {"ZAEHLER", 4}},
            {},
            {{"SERIENNR", "C", 12, 0}},
            "ZAEHLER"};
  m["8"] = {Join({log, {"HANDY", "DURCHWAHL"}}),
            {{"KONTNAME", 35}, {"SORTIERUNG", 3}},
            {},
            {{"ABTEIL", "C", 10, 0}},
            "SORTIERUNG"};
  m["9"] = {{"OHNE_WAHL"}, {{"ERSATZMIT", 60}, {"SIGNAL", 3}}, {}, {{"BENUTZER", "C", 10, 0}}, "SIGNAL"};
  m["10"] = {Join({log, {"SACHBEARB1", "ANREDE1", "TITEL1", "EMAIL1", "TELEFON1", "HANDY", "HANDY1", "DURCHWAHL",
                         "DURCHWAHL1"}}),
             {{"BEZEICHNG1", 40}, {"IN_SCHULE", 3}},
             {},
             {{"KREIS", "C", 30, 0}},
             "IN_SCHULE"};
  m["11"] = {{}, {{"BEZEICHNG", 250}, {"SIGNAL", 3}}, {}, {{"BENUTZER", "C", 10, 0}}, "SIGNAL"};
  m["12"] = {{"SEMINAR", "EMAIL"}, {{"NAME", 35}, {"SIGNAL", 3}}, {}, {{"LAND", "C", 4, 0}}, "SIGNAL"};
  m["13"] = {{"LIZ-GRUPPE", "FORMULAR", "SEMINAR"},
             {{"REBETRAUS", 12}},
             {},
             {{"QUARTAL", "N", 1, 0}},
             "REBETRAUS"};
  m["14"] = {{"DATEI_ENDG", "TERMINE", "EXCEL_VERZ", "WORD_VERZ", "DAT10", "TEXT10", "ZEIT10", "OK10"},
             {{"NUMMER", 4}},
             {},
             {{"DRUCKER", "C", 30, 0}},
             "NUMMER"};
  m["15"] = {Join({Stems("VON_U", 1, 5), Stems("BIS_U", 1, 5), Stems("PROZ_U", 1, 5)}),
             {{"LIZ_GRUPPE", 4}},
             {},
             {{"GUELTIG", "D", 8, 0}},
             "LIZ_GRUPPE"};
  m["16"] = {Join({Stems("S_TYP", 1, 26), Stems("LAND", 1, 6)}),
             {{"RE_ZAEHL", 8}},
             {},
             {{"VERSION", "C", 10, 0}},
             "RE_ZAEHL"};
  return m;
}

}  // namespace

const OldLayoutSpec& OldLayoutSpecOf(const std::string& group) {
  // Built once on first use. An unknown group throws instead of returning an empty spec.
  static const std::map<std::string, OldLayoutSpec> layouts = BuildOldLayouts();
  auto it = layouts.find(group);
  if (it == layouts.end()) throw std::invalid_argument("no file group " + group);
  return it->second;
}

// Starts from the application's current structure for the group and applies the spec: dropped
// fields are removed, the others keep their order, and the extra fields go at the end.
std::vector<FieldSpec> OldLayoutOf(const std::string& group) {
  const app::TableStructure* s = app::StructureOfGroup(group);
  if (!s) throw std::invalid_argument("no file group " + group);
  const OldLayoutSpec& spec = OldLayoutSpecOf(group);
  std::vector<FieldSpec> out;
  for (FieldSpec f : s->fields) {
    bool dropped = false;
    for (const std::string& d : spec.dropped) dropped = dropped || d == f.name;
    if (dropped) continue;
    // Widening replaces the length; a later retype to memo overrides it with 10.
    for (const auto& [name, len] : spec.widened)
      if (name == f.name) f.len = len;
    for (const auto& [name, type] : spec.retyped) {
      if (name != f.name) continue;
      f.type = std::string(1, type);
      // A field retyped to memo takes the width of a memo reference, 10, whatever its old width.
      if (type == 'M') f.len = 10;
    }
    out.push_back(f);
  }
  out.insert(out.end(), spec.extra.begin(), spec.extra.end());
  return out;
}

int64_t OverflowValue(const FieldSpec& f) {
  // Example: len 10, dec 2 leaves 7 integer digits, and v = 10^9 + 7, read as 10000000.07, which
  // has 8 integer digits and needs 11 characters. With len 7 and dec 0, 10000007 needs 8.
  int int_digits = f.len - (f.dec > 0 ? f.dec + 1 : 0);
  int64_t v = 1;
  for (int i = 0; i < int_digits; ++i) v *= 10;
  for (int i = 0; i < f.dec; ++i) v *= 10;
  // 10^digits plus a little: one digit too many for the field.
  return v + 7;
}

std::unique_ptr<TableGen> MakeTableGen(const std::string& group, const World& w, uint64_t seed,
                                       const std::string& stream) {
  // The stream name goes into the seed, so two layouts of one group draw independent values and
  // each group's values ignore the others.
  uint64_t s = DeriveSeed(seed, "table " + group + " " + stream);
  // atoi yields 0 for text that is not a number, which lands in the default branch and throws.
  int g = std::atoi(group.c_str());
  switch (g) {
    case 1: return MakeProdukt(w, s);
    case 2: return MakeZekkart(w, s);
    case 3: return MakeFaktura(w, s, false);
    case 4: return MakeFaktura(w, s, true);
    case 5: return MakeTermin(w, s);
    case 6: return MakeSyshilfe(w, s);
    case 7: return MakeSoftware(w, s);
    case 8: return MakeAnwender(w, s);
    case 9: return MakeFilter(w, s);
    case 10: return MakeZektrag(w, s);
    // Group 11 reuses the FILTER generator; only its layout differs.
    case 11: return MakeFilter(w, s);
    case 12: return MakeEtikett(w, s);
    case 13: return MakeStatist(w, s);
    case 14: return MakeUser(w, s);
    case 15: return MakeStaffel(w, s);
    case 16: return MakeSysinfo(w, s);
    default: throw std::invalid_argument("no file group " + group);
  }
}

}  // namespace dbs::demo
