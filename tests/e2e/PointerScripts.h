#pragma once

// Scripts shared by the pointer runs with the automatic responder and with a participant under Xvfb.
#include <cstdlib>

namespace pointere2e {

// On an 800 x 600 screen: src's centre at (200, 300), tgt's at (600, 300).
inline constexpr char dragScript[] = "<text src> /items = (\"A\") /position = (25%, 50%) </text>\n"
                                     "<text tgt> /items = (\"B\") /position = (75%, 50%) </text>\n"
                                     "<trial t> /stimulusframes = [1 = src, tgt] /inputdevice = dragdrop /dropsources = (src) "
                                     "/droptargets = (tgt) /validresponse = (tgt) </trial>\n"
                                     "<block b> /trials = [1-2 = t] </block>\n"
                                     "<data> /columns = (trialnum, response, latency, text.src.hposition) </data>\n";

// A circle and a triangle, each 200 px across, centred at a quarter and three quarters of the screen's
// width; a trial on each that takes a click on it, and the pointer position of each answer.
inline constexpr char shapesScript[] =
    "<shape c> /shape = circle /size = (200px, 200px) /position = (25%, 50%) /color = blue </shape>\n"
    "<shape tri> /shape = triangle /size = (200px, 200px) /position = (75%, 50%) /color = red </shape>\n"
    "<values> /x = 0 /y = 0 </values>\n"
    "<trial onc> /stimulusframes = [1 = c, tri] /inputdevice = mouse /validresponse = (c) "
    "/ontrialend = [values.x = trial.onc.responsex; values.y = trial.onc.responsey] </trial>\n"
    "<trial ontri> /stimulusframes = [1 = c, tri] /inputdevice = mouse /validresponse = (tri) "
    "/ontrialend = [values.x = trial.ontri.responsex; values.y = trial.ontri.responsey] </trial>\n"
    "<block b> /trials = [1 = onc; 2 = ontri] </block>\n"
    "<data> /columns = (trialnum, response, values.x, values.y) </data>\n";

// Whether a point lies on the shapes of shapesScript on a screen of that size, as the participant sees
// them: within the circle of radius 100, or within the triangle with its apex up.
inline bool onShapeCircle(int screenWidth, int screenHeight, int x, int y)
{
    const int dx = x - screenWidth / 4;
    const int dy = y - screenHeight / 2;
    return dx * dx + dy * dy <= 100 * 100;
}

inline bool onShapeTriangle(int screenWidth, int screenHeight, int x, int y)
{
    const int apexX = screenWidth * 3 / 4;
    const int top = screenHeight / 2 - 100;
    if (y < top || y > top + 200)
        return false;
    // The half width grows from 0 at the apex to 100 at the base.
    return 2 * std::abs(x - apexX) <= y - top;
}

} // namespace pointere2e
