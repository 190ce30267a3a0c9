// Addresses said aloud: a site ("youtube dot com", "bbc dot co dot uk"), a mailbox ("john at
// gmail dot com", "anna dot lee at work dot org"), and another engine's "gmail.com" among them.
#include "text/format_en_render.h"

namespace velmora::en {
namespace {

// The last part of a site's name.
constexpr std::string_view kTopLevel[] = {"com", "org", "net",  "edu", "gov", "io", "co",
                                          "uk",  "us",  "ca",   "de",  "fr",  "eu", "au",
                                          "tv",  "ai",  "info", "app", "dev"};
// A mailbox's name comes after one of these ("send it to", "my email is", "email john at",
// "reach me at"), and is none of these ("meet me at", "look at it").
constexpr std::string_view kBeforeMailbox[] = {"to", "is", "email", "mail", "at", "cc", "from"};
constexpr std::string_view kNoMailbox[] = {"me",  "us", "him", "her",  "them",
                                           "you", "it", "one", "this", "that"};

bool partChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool startsWithLetter(std::string_view w) { return !w.empty() && w[0] >= 'a' && w[0] <= 'z'; }

// One said part of an address: "gmail"; not "the dot com bubble"'s "the", nor a number (in
// words, or digits: "100th"), nor a word the rules for numbers and streets read beside one ("nine
// from", "five minutes", "main street"), which an address would take from them.
bool saidPart(std::string_view w) {
  return startsWithLetter(w) && std::all_of(w.begin(), w.end(), partChar) && w != "dot" &&
         w != "at" && !numberWord(w) && !in(kNoStreet, w) && !in(kStreets, w) && !in(kUnits, w) &&
         !in(kOperators, w) && !in(kAfterHour, w) && !in(kYearCues, w) && !currencyOf(w) &&
         w != "past" && w != "percent";
}

// "anna.lee", "gmail.com": parts between dots, none empty.
bool dottedParts(std::string_view word) {
  for (size_t from = 0, end = 0; end != std::string_view::npos; from = end + 1) {
    end = word.find('.', from);
    std::string_view part = word.substr(from, end == std::string_view::npos ? end : end - from);
    if (part.empty() || !std::all_of(part.begin(), part.end(), partChar)) return false;
  }
  return true;
}

// "gmail.com", "bbc.co.uk".
bool writtenSite(std::string_view word) {
  std::string site = lowered(word);
  size_t dot = site.rfind('.');
  return dot != std::string::npos && in(kTopLevel, std::string_view(site).substr(dot + 1)) &&
         dottedParts(site);
}

}  // namespace

bool writtenAddress(std::string_view word) {
  size_t at = word.find('@');
  return writtenSite(at == std::string_view::npos ? word : word.substr(at + 1));
}

// How many words from at name a site, written into site; the longest run of parts that ends at
// a top level ("bbc dot co dot uk", not "dot com dot things").
size_t Render::site(size_t at, std::string& site) const {
  if (writtenSite(word(at))) {
    site = lowered(word(at));
    return 1;
  }
  if (!saidPart(word(at))) return 0;
  size_t length = 0;
  std::string parts(word(at));
  for (size_t end = at + 1; word(end) == "dot" && saidPart(word(end + 1)); end += 2) {
    parts += "." + std::string(word(end + 1));
    if (in(kTopLevel, word(end + 1))) {
      length = end + 2 - at;
      site = parts;
    }
  }
  return length;
}

size_t Render::address(size_t at) {
  std::string domain;
  if (word(at).find('@') != std::string_view::npos && writtenAddress(word(at))) {
    out_.push_back(lowered(word(at)));  // whisper's "John@gmail.com"
    return 1;
  }
  if (size_t n = site(at, domain)) {
    out_.push_back(domain);
    return n;
  }
  std::string mailbox = lowered(word(at));  // whisper's "Anna.Lee at work.org"
  bool dotted =
      mailbox.find('.') != std::string::npos && dottedParts(mailbox) && startsWithLetter(mailbox);
  if (!in(kBeforeMailbox, word(at - 1)) || in(kNoMailbox, mailbox) ||
      !(saidPart(mailbox) || dotted)) {
    return 0;
  }
  size_t end = at + 1;
  for (; word(end) == "dot" && saidPart(word(end + 1)); end += 2) {
    mailbox += "." + std::string(word(end + 1));
  }
  size_t n = word(end) == "at" ? site(end + 1, domain) : 0;
  if (!n) return 0;
  out_.push_back(mailbox + "@" + domain);
  return end + 1 + n - at;
}

}  // namespace velmora::en
