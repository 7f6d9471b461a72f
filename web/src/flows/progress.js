// Number rules shared by the download displays of the folder check and of the launcher update.

// A share in whole per cent, halves rounded up; 0 when the whole is not known.
export const percentOf = (part, whole) => (whole > 0 ? Math.round((part * 100) / whole) : 0)

// The displayed speed follows the backend's samples with a factor of 0.2, so a single slow or
// fast interval does not make the figure jump; 0 means no average yet.
export const smoothSpeed = (average, sample) => (average === 0 ? sample : 0.2 * sample + 0.8 * average)

export const speedLabel = (mibPerSecond) => `${mibPerSecond.toFixed(1)} MB/s`
