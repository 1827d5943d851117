/*
 * Settles one width by arithmetic alone: room 900, needs 700 and 350, and blank width 20 give 300.
 */
#include "StatusBarFields.h"

#include <algorithm>

int ReadOutFieldWidth(int room, int messageNeeds, int readOutNeeds, int blankWidth)
{
  if (readOutNeeds <= blankWidth)
    return blankWidth;
  const int leftByTheMessage = room - std::max(messageNeeds, 0);
  const int kept = std::min(readOutNeeds, room / 3);
  return std::max({std::min(readOutNeeds, leftByTheMessage), kept, blankWidth});
}
