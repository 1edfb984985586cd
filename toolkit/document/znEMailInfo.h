// The mail settings of the document component: who a saved document is
// mailed to, with which subject and text. Handed to the desktop's mail
// program after a save when the component is asked to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

struct TznEMailInfo {
  std::string Host, UserID, Password, Body, FromAddress, FromName, ReplyTo, Subject;
  std::vector<std::string> RecipientList, CCList, BCCList, Attachments;
  double Date = 0;
  bool AuthenticationRequired = false;
  int32_t Port = 25;
};

}  // namespace toolkit
