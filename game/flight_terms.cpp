/*
 * Works out the spin and paddle-return formulas in integer-built 64-bit arithmetic, narrowing to
 * single once at the end; the inline wrappers come here when their double path cannot decide.
 */
#include "game/flight_terms.h"

#include "game/extended.h"

namespace rovenda::terms {

float spunVelXExact(float prevVelX, float spin, float prevVelY) {
    // Grouping matters: the first product is exact, the one with spinCoupling rounds to 64 bits,
    // so reordering factors could change the result.
    return toSingle(extended(prevVelX) -
                    extended(spin) * extended(prevVelY) * extended(spinCoupling));
}

float spunVelYExact(float spin, float prevVelX, float prevVelY, float gravity) {
    return toSingle(extended(spin) * extended(prevVelX) * extended(spinCoupling) +
                    extended(prevVelY) + extended(gravity));
}

float returnedVelXExact(float velY, float hitOffset, float skill, float velX) {
    // The int 5 converts exactly to Extended, so this product rounds to 64 bits too.
    return toSingle(extended(velY) * extended(hitOffset) * extended(skill) * 5 + extended(velX));
}

float returnedSpinExact(float spin, float skill, float hitOffset) {
    return toSingle(extended(spin) * extended(skill) + extended(hitOffset) * extended(skill));
}

}  // namespace rovenda::terms
