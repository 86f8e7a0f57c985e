#include "game/state.h"

namespace rovenda {

void deriveParameters(GameState& st, float entry) {
    st.skill = single(wide(entry) / 10);
    st.maxVelX = single(wide(st.skill) * 4 + 6);
    st.maxVelY = st.maxVelX;
    st.gravity = single(wide(st.skill) / 5);
}

}  // namespace rovenda
