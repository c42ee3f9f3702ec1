/*
 * Works out the fill percentage and flips the high-water mark with hysteresis.
 */
#include "shell/receivering.h"

void ReceiveRing::updateUsage()
{
    const int usage = fillLevel() * 100 / Size;
    m_usage = usage > 99 ? 99 : usage;
    if (m_usage > 98)
        m_nearlyFull = true;
    else if (m_usage < 95)
        m_nearlyFull = false;
}
