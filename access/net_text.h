// The German texts of the shared-file access layer (Windows-1252).
#pragma once

#include <string>

namespace dbs::net {

inline const std::string kAttention = "Achtung !";
inline const std::string kNetworkErrorTitle = "Netzwerk-Fehler !";
inline const std::string kNetworkUserCaption = "Netzwerk-Fehler -> ";  // + user + " !"
inline const std::string kOpen = "\xD6" "ffnen ";
inline const std::string kClose = "Schlie\xDF" "en von ";
inline const std::string kNotPossible = " zur Zeit nicht m\xF6glich!";
inline const std::string kTryAgain = " Noch einmal probieren?";
inline const std::string kRemaining = "verbleibende Versuche : ";

}  // namespace dbs::net
