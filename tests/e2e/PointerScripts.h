#pragma once

// Scripts shared by the pointer runs with the automatic responder and with a participant under Xvfb.
namespace pointere2e {

// On an 800 x 600 screen: src's centre at (200, 300), tgt's at (600, 300).
inline constexpr char dragScript[] = "<text src> /items = (\"A\") /position = (25%, 50%) </text>\n"
                                     "<text tgt> /items = (\"B\") /position = (75%, 50%) </text>\n"
                                     "<trial t> /stimulusframes = [1 = src, tgt] /inputdevice = dragdrop /dropsources = (src) "
                                     "/droptargets = (tgt) /validresponse = (tgt) </trial>\n"
                                     "<block b> /trials = [1-2 = t] </block>\n"
                                     "<data> /columns = (trialnum, response, latency, text.src.hposition) </data>\n";

} // namespace pointere2e
