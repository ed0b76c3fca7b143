// The invented business behind the demo data: schools (the customers) with
// their contacts and school authorities, the vendor's products, its staff,
// and the German texts that fill names, addresses and memos. All texts are
// Windows-1252 bytes, as the tables hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo/rng.h"

namespace dbs::demo {

// The day the demo data pretends to be written on (29.11.2024); every date
// lies on or before it, so the data does not depend on the real clock.
int32_t ReferenceDay();
// Julian day of a random day in `year` (up to the reference day).
int32_t DayIn(Rng& rng, int year);
// "HH:MM" or "HH:MM:SS" times of office hours.
std::string OfficeTime(Rng& rng, bool seconds);

struct Town {
  std::string name;
  std::string plz2;  // first two digits of its postcodes
  std::string land;  // federal state code, e.g. "NRW"
  std::string vorwahl;
};

struct Person {
  std::string vorname;
  std::string name;
  std::string anrede;  // "Herr" / "Frau"
  std::string titel;   // "", "Dr.", "Prof."
  char geschlecht = 'M';
};

struct Authority {  // school authority ("Schulträger")
  std::string bez1, bez2, telefon, fax, email, strasse, postfach, plz, ort;
  Person sachb, sachb1;
  std::string email1, telefon1, handy, handy1, durchwahl, durchwahl1;
  int in_schule = 0;
};

struct School {
  std::string archiv_nr;  // five digits
  std::string name1, name2, typ, telefon, fax, email, strasse, plz, ort, land;
  std::string gpkuerzel, schulnr, vpartner, pausen, tester, nation, telanlage, status;
  int schueler = 0;
  int town = 0;
  Person kontakt;
  std::string kontfunkt, konttel, kontfax, kontemail, kontbedeu;
  int traeger = 0;  // index into World::authorities
};

struct Product {
  std::string name;  // up to 60 characters
  std::string kurz;
  std::string leistart;  // "S" software, "W" maintenance, "D" service, "L" licence
  int leistnr = 0;
  int nr = 0;  // PRODUKT_NR
  int64_t vk_cents = 0, leih_cents = 0, upd_cents = 0;
  std::string vers;  // "5.2"
  int abteilung = 0;
  int liz_gruppe = 0;
};

struct Staff {
  std::string login;     // LOGNAM_* / USER.NAME, at most 10 characters
  std::string initials;  // TERMIN_VON
  std::string station;   // LOGSTAT_*
  std::string password;
};

enum class MemoSize { kEmpty, kShort, kMedium, kLong, kHuge };

class World {
 public:
  // `schools` customers (at least 40 are made whatever the number).
  World(uint64_t seed, uint32_t schools);

  std::vector<Town> towns;
  std::vector<School> schools;
  std::vector<Authority> authorities;
  std::vector<Product> products;
  std::vector<Staff> staff;
  std::vector<std::string> sentences;  // memo material
  std::vector<std::string> help_topics;
  std::vector<std::string> filter_exprs;
  std::vector<std::string> filter_names;
  std::vector<std::string> streets;
  std::vector<std::string> sales_partners;
  std::vector<std::string> months;  // "Januar" ... "Dezember"

  // A school picked with a skew: a few schools get many invoices.
  const School& CustomerOf(Rng& rng) const;
  Person RandomPerson(Rng& rng) const;
  std::string Phone(Rng& rng, const Town& t) const;
  std::string Street(Rng& rng) const;

  // A memo text of the given size class: one line, several lines joined by
  // CR LF, or many lines running over several memo blocks.
  std::string MemoText(Rng& rng, MemoSize size) const;
  // The usual mix: `empty_percent` empty, the others mostly short or medium,
  // some long and a few huge. Business documents (`documents`) hold fewer
  // long texts and no huge ones.
  MemoSize RandomMemoSize(Rng& rng, uint32_t empty_percent, bool documents = false) const;
  // A change log: dated lines naming a member of staff.
  std::string Protocol(Rng& rng, int32_t from_day) const;
};

// Windows-1252 text from UTF-8 source text (the literals in the sources).
std::string W(const char* utf8);
// Lower-case ASCII form for e-mail addresses (umlauts spelt out).
std::string MailForm(const std::string& cp1252);
// Five digits, zero-filled.
std::string Digits(uint64_t v, int width);

}  // namespace dbs::demo
