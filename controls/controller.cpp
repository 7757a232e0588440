// External game controller for faders and trackbars: a held button maps an axis onto the
// control, and a force-feedback spring pulls the stick towards the control's value.
#include "controls/control_internal.h"

// Turns controller messages into control values and feeds the resulting value back as a spring
// offset. All instances of a control kind share one of these records, so one session, one held
// button and one spring target exist per kind at a time. An attach message must supply the state
// record first; until then the other messages go to the owner as notifications. A button press
// loads a mapping, axis messages then move the control through its callbacks, and a release or a
// lost button closes the scroll sequence.
KwCtlControllerClass g_kwFaderController = {nullptr, 0, {}, FALSE, FALSE, FALSE, 0, 0, 10000, 2, 1, nullptr, nullptr};
KwCtlControllerClass g_kwTrackbarController = {nullptr, 0, {}, FALSE, FALSE, FALSE, 0, 0, 10000, 1, 0, nullptr,
                                               nullptr};

namespace {

const int kMappingsPerTable = 32;
const int kLastAxis = 7;   // lX .. lRz, then the two sliders

// Everything but the class's constants goes back to its state before any attach. touchState:
// the host's record is known to be alive, so the target that the session wrote can be taken back.
void EndSession(KwCtlControllerClass *cls, bool touchState)
{
    // Only a target equal to the attaching instance is cleared. A session without sessionInst
    // leaves pTarget as it is.
    if (touchState && cls->state && cls->sessionInst && cls->state->pTarget == cls->sessionInst)
        cls->state->pTarget = nullptr;
    cls->state = nullptr;
    cls->mapIndex = 0;
    cls->entry = KwControllerMapping();
    cls->active = cls->previousActive = cls->mode2 = FALSE;
    cls->springHorz = cls->springVert = 0;
    cls->lastStrength = 10000;
    cls->sessionInst = nullptr;
    cls->sessionWindow = nullptr;
}

// A session whose window has gone (a host destroyed without telling its instances) is over. The
// host's record most likely went with that window: it is forgotten, not read or written.
void DropStaleSession(KwCtlControllerClass *cls)
{
    // A session attached without a window cannot go stale here; it lasts until the next attach or
    // until its instance is forgotten.
    if (cls->sessionWindow && !IsWindow(cls->sessionWindow))
        EndSession(cls, false);
}

bool AxisKnown(int axis)
{
    return axis >= 0 && axis <= kLastAxis;
}

int AxisOfEntry(const KwControllerMapping &e, BOOL vertical)
{
    return vertical ? e.iVertAxis : e.iHorzAxis;
}

long AxisValue(const DIJOYSTATE &joy, int axis)
{
    switch (axis) {
    case 0: return joy.lX;
    case 1: return joy.lY;
    case 2: return joy.lZ;
    case 3: return joy.lRx;
    case 4: return joy.lRy;
    case 5: return joy.lRz;
    case 6: return joy.rglSlider[0];
    case 7: return joy.rglSlider[1];
    }
    return 0x8000;   // unknown axis: centred
}

LRESULT NotHandled(const KwCtlControllerTarget &t, UINT msg, WPARAM wParam, LPARAM lParam)
{
    KwCtl_SendControllerNotify(t.owner, t.window, t.id, msg, wParam, lParam);
    return 0;
}

// Scales the axis around its centre 0x8000, clamps it to 0..0xFFFF and spreads that over the
// range. Axis 0xFFFF with factor 5000 and offset 0 gives 16383 + 32768 = 49151, which on a range
// of 0..100 truncates to 74.
int ValueFromAxis(const KwCtlControllerTarget &t)
{
    const KwCtlControllerClass *cls = t.cls;
    const KwControllerMapping &e = cls->entry;
    const long long axis = AxisValue(cls->state->joy, AxisOfEntry(e, t.vertical));
    const long long factor = t.vertical ? e.iVertFactor : e.iHorzFactor;
    const long long offset = t.vertical ? e.iVertOffset : e.iHorzOffset;
    long long g = offset + (axis - 0x8000) * factor / 10000 + 0x8000;
    if (g < 0)
        g = 0;
    if (g > 0xFFFF)
        g = 0xFFFF;
    const KwCtlScale &s = t.scale;
    long long span = (long long)s.maximum - s.minimum;
    // Full deflection now ends at the default value instead of the maximum. For a tapered control
    // the default is taken in linear units, because the result goes through the inverse taper
    // below.
    if (cls->mode2)
        span = (long long)(s.tapered ? KwTaper_Linear(s, t.defaultValue) : t.defaultValue) - s.minimum;
    int value = (int)(s.minimum + g * span / 0xFFFF);
    // The maximum skips the inverse taper, so rounding there cannot keep the control from reaching
    // its end.
    if (s.tapered && value != s.maximum)
        value = KwTaper_LinearInverse(s, value);
    return value;
}

// value: a new value for the control, or kReapply for the one it holds.
const long long kReapply = 1LL << 40;

LRESULT Apply(const KwCtlControllerTarget &t, long long value, int strength)
{
    KwCtlControllerClass *cls = t.cls;
    // Taken before the value is set, because KwCtl_UpdateSpring ignores an instance that is not
    // the current target.
    if ((*t.flags & KWCTLF_CTLTARGET) && cls->state)
        cls->state->pTarget = t.inst;
    if (value == kReapply)
        t.reapply(t.inst, TRUE, strength);
    else
        t.apply(t.inst, KwCtl_Clamp((int)value, t.scale.minimum, t.scale.maximum), TRUE, strength);
    // previousActive still holds the state after the last Apply, so a press is framed as begin,
    // track..., position, end. It is updated only after the callbacks have run.
    const BOOL began = cls->active && !cls->previousActive;
    const BOOL ended = !cls->active && cls->previousActive;
    if (began)
        t.scroll(t.inst, KWCTL_SB_BEGIN);
    t.scroll(t.inst, cls->active ? SB_THUMBTRACK : SB_THUMBPOSITION);
    if (ended)
        t.scroll(t.inst, SB_ENDSCROLL);
    cls->previousActive = cls->active;
    return 1;
}

}  // namespace

LRESULT KwCtl_ControllerMessage(const KwCtlControllerTarget &t, UINT msg, WPARAM wParam, LPARAM lParam)
{
    KwCtlControllerClass *cls = t.cls;
    DropStaleSession(cls);
    if (msg == KWCTL_CONTROLLER_ATTACH) {
        // The old session is closed while its state record can still be written, before the new
        // pointer replaces it. A null lParam therefore just detaches.
        EndSession(cls, true);
        cls->state = (KwControllerState *)lParam;
        if (cls->state) {
            // An instance that is not told of its end must not be remembered by address; its
            // session is tied to the window alone.
            cls->sessionInst = t.toldOfEnd ? t.inst : nullptr;
            cls->sessionWindow = t.window;
        }
        return NotHandled(t, msg, wParam, lParam);
    }
    KwControllerState *state = cls->state;
    if (!state)
        return NotHandled(t, msg, wParam, lParam);

    switch (msg) {
    case KWCTL_CONTROLLER_BUTTON: {
        const int n = (int)wParam;
        if (state->iTableCount < cls->minTables || !state->pTables || n < 0 || n >= kMappingsPerTable)
            return NotHandled(t, msg, wParam, lParam);
        // Each table has 32 entries: with table 1, button 3 reads entry 35. The minTables check
        // above keeps this index within the tables the host reports.
        const KwControllerMapping &e = state->pTables[cls->table * kMappingsPerTable + n];
        if (e.iMode <= 0 || e.iMode > KWCTL_MAP_JUMP_DEFAULT)
            return NotHandled(t, msg, wParam, lParam);
        if (e.iMode != KWCTL_MAP_JUMP_DEFAULT && !AxisKnown(AxisOfEntry(e, t.vertical)))
            return NotHandled(t, msg, wParam, lParam);
        // Returns before the mapping is stored, so a jump leaves another button's held mapping
        // untouched.
        if (e.iMode == KWCTL_MAP_JUMP_DEFAULT)
            return Apply(t, t.defaultValue, 5000);
        cls->mapIndex = n;
        cls->entry = e;
        cls->active = (lParam & 0x80) != 0;
        const int axis = AxisOfEntry(e, t.vertical);
        // Only a mapping onto lX or lY makes the instance a spring target.
        if (axis == 0 || axis == 1)
            *t.flags |= KWCTLF_CTLTARGET;
        else
            *t.flags &= ~KWCTLF_CTLTARGET;
        // Releasing keeps the value reached and raises the spring strength to 10000; while the
        // button is held, strength 0 is passed.
        if (!cls->active)
            return Apply(t, kReapply, 10000);
        cls->mode2 = e.iMode == KWCTL_MAP_FOLLOW_DEFAULT;
        // Other axis pairings leave the earlier spring factors in place.
        if (e.iHorzAxis == 0 && e.iVertAxis == 1) {
            cls->springHorz = e.iHorzFactor;
            cls->springVert = e.iVertFactor;
        }
        return Apply(t, ValueFromAxis(t), 0);
    }
    case KWCTL_CONTROLLER_AXIS:
        if (!cls->active || !AxisKnown((int)wParam))
            return NotHandled(t, msg, wParam, lParam);
        // The button is also checked in the joystick state, so a press whose release message never
        // arrived still ends here, with the same final codes as a normal release.
        if (cls->mapIndex < 0 || cls->mapIndex >= kMappingsPerTable ||
            !(state->joy.rgbButtons[cls->mapIndex] & 0x80)) {
            cls->active = FALSE;
            return Apply(t, kReapply, 10000);
        }
        if ((int)wParam == AxisOfEntry(cls->entry, t.vertical))
            return Apply(t, ValueFromAxis(t), 0);
        return NotHandled(t, msg, wParam, lParam);
    case KWCTL_CONTROLLER_REAPPLY:
        return Apply(t, kReapply, 5000);
    }
    return NotHandled(t, msg, wParam, lParam);
}

void KwCtl_ControllerForget(KwCtlControllerClass *cls, const void *inst)
{
    // A null inst would otherwise match the null sessionInst of a session bound only to its
    // window, and end it.
    if (!inst)
        return;
    DropStaleSession(cls);
    if (cls->sessionInst == inst) {
        EndSession(cls, true);
        return;
    }
    // The session belongs to another instance and goes on; only the spring loses its target.
    if (cls->state && cls->state->pTarget == inst)
        cls->state->pTarget = nullptr;
}

void KwCtl_ControllerForgetRange(KwCtlControllerClass *cls, const void *begin, const void *end)
{
    const BYTE *b = (const BYTE *)begin, *e = (const BYTE *)end;
    // Null is rejected explicitly, and end itself is outside the block.
    auto inside = [&](const void *p) { return p && (const BYTE *)p >= b && (const BYTE *)p < e; };
    DropStaleSession(cls);
    if (inside(cls->sessionInst)) {
        EndSession(cls, true);
        return;
    }
    if (cls->state && inside(cls->state->pTarget))
        cls->state->pTarget = nullptr;
}

void KwCtl_ControllerFocus(const KwCtlControllerTarget &t)
{
    DropStaleSession(t.cls);
    KwControllerState *state = t.cls->state;
    if (!state || !(*t.flags & KWCTLF_CTLTARGET) || state->pTarget == t.inst)
        return;
    state->pTarget = t.inst;
    // Nothing has moved, so no redraw is asked for; the call serves to bring the spring to this
    // instance's value.
    t.reapply(t.inst, FALSE, 5000);
}

void KwCtl_UpdateSpring(KwCtlControllerClass *cls, const void *inst, DWORD flags, BOOL vertical,
                        const KwCtlScale &s, int position, int strength)
{
    if (strength < 0)
        strength = cls->lastStrength;
    // Stored even when no effect is sent below, so a later call with -1 picks up this strength.
    cls->lastStrength = strength;
    DropStaleSession(cls);
    KwControllerState *state = cls->state;
    // Both factors must be nonzero; this also protects the division below.
    if (!state || !state->pSpring || state->pTarget != inst || !(flags & KWCTLF_CTLTARGET) || !cls->springHorz ||
        !cls->springVert)
        return;
    const long long v = s.tapered ? KwTaper_Linear(s, position) : position;
    const long long span = (long long)s.maximum - s.minimum;
    // Maps the range to -10000..10000: position 75 of 0..100 gives 5000. An empty range uses the
    // value itself to avoid dividing by zero.
    const long long offset = span != 0 ? (v - s.minimum) * 20000 / span - 10000 : v;

    DICONDITION conditions[2] = {};
    DICONDITION &c = conditions[vertical ? 1 : 0];
    // Undoes the axis factor, so the spring's centre matches the deflection that would produce
    // this value: with factor 5000, an offset of 5000 becomes 10000.
    c.lOffset = (LONG)(offset * 10000 / (vertical ? cls->springVert : cls->springHorz));
    c.lPositiveCoefficient = 10000;
    c.lNegativeCoefficient = 10000;
    c.dwPositiveSaturation = (DWORD)strength;
    c.dwNegativeSaturation = (DWORD)strength;
    c.lDeadBand = 0;

    DIEFFECT effect = {};
    effect.dwSize = sizeof(DIEFFECT);
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.cbTypeSpecificParams = sizeof(conditions);
    effect.lpvTypeSpecificParams = conditions;
    // Only the conditions are replaced, and DIEP_NORESTART keeps a running effect from being
    // restarted at each change.
    state->pSpring->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART);
}
