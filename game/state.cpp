#include "game/state.h"

namespace rovenda {

// One operation each (skill * 4 is exact), so double rounds each as the extended
// precision does.
void deriveParameters(GameState& st, float entry) {
    st.skill = single(wide(entry) / 10);
    st.maxVelX = single(wide(st.skill) * 4 + 6);
    st.maxVelY = st.maxVelX;
    st.gravity = single(wide(st.skill) / 5);
}

}  // namespace rovenda
