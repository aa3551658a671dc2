// Message settings of 3GPP TS 27.005 that the connection library sets after
// the PIN: +CMGF (3.2.3) and +CNMI (3.4.1). The message store and delivery
// join this family.
#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {
using Form = AtCommand::Form;
}  // namespace

void InstallMessageCommands(AtModem& modem) {
  modem.AddHandler("+CMGF", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CMGF: (0,1)").Ok();
                       case Form::kRead: return Answer().Line("+CMGF: " + std::to_string(s.maker.messageFormat)).Ok();
                       case Form::kAction: s.maker.messageFormat = 0; return Ok();
                       case Form::kSet: break;
                     }
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Error();
                     s.maker.messageFormat = static_cast<int>(*v);
                     return Ok();
                   }));
  modem.AddHandler("+CNMI", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)").Ok();
                       case Form::kRead: return Answer().Line("+CNMI: " + s.maker.cnmi).Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     // mode, mt, bm, ds, bfr; each within the ranges offered above.
                     static constexpr long kMax[] = {2, 3, 2, 2, 1};
                     if (c.args.empty() || c.args.size() > 5) return Error();
                     std::string kept;
                     for (std::size_t i = 0; i < 5; ++i) {
                       const auto v = c.Number(i, 0);
                       if (!v || *v > kMax[i] || (i == 2 && *v == 1)) return Error();
                       kept += (i ? "," : "") + std::to_string(*v);
                     }
                     s.maker.cnmi = kept;
                     return Ok();
                   }));
}

}  // namespace modemsim::detail
