// The module itself holds no code: EffectMain comes from the host subsystem, linked whole.
