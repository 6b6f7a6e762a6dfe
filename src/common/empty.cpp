// Placeholder so a subsystem library without sources still forms a valid archive.
