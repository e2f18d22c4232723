// Filament, weight and time of a print from a mesh's volume, for PLA of 1.75 mm. The time
// follows the nozzle's path, not the filament's: the extruded volume is laid as lines one
// layer high and one nozzle wide, so the head travels volume / (layer × nozzle), some thirty
// times the filament's length at the defaults.

export interface PrintSettings {
  /** Millimetres. */
  layerHeight: number;
  /** Millimetres per second; always positive. */
  printSpeed: number;
  /** Percent. */
  infill: number;
  /** Millimetres, the width of a laid line; no control sets it. */
  nozzle: number;
}

export interface PrintEstimate {
  volumeCm3: number;
  filamentLengthM: number;
  weightG: number;
  printTimeMin: number;
}

export const defaultPrintSettings: Readonly<PrintSettings> = Object.freeze({
  layerHeight: 0.2,
  printSpeed: 60,
  infill: 20,
  nozzle: 0.4,
});

/** Walls, top and bottom: always printed solid, whatever the infill. */
const solidShare = 0.18;
const filamentSection = Math.PI * 0.875 * 0.875;
const densityGPerMm3 = 0.00124;
/** Travel, acceleration and retraction on top of the time spent laying lines. */
const pathTimeFactor = 1.3;

const tenths = (value: number) => Math.round(value * 10) / 10;

/** `volumeMm3` as the mesh-volume functions give it, the file's unit read as millimetres. */
export function estimatePrint(volumeMm3: number, settings: PrintSettings): PrintEstimate {
  const extruded = volumeMm3 * (solidShare + (1 - solidShare) * (settings.infill / 100));
  const lengthMm = extruded / filamentSection;
  const weightG = extruded * densityGPerMm3;
  const pathMm = extruded / (settings.layerHeight * settings.nozzle);
  const seconds = (pathMm / settings.printSpeed) * pathTimeFactor;
  return {
    volumeCm3: tenths(volumeMm3 / 1000),
    filamentLengthM: tenths(lengthMm / 1000),
    weightG: tenths(weightG),
    printTimeMin: Math.round(seconds / 60),
  };
}

/** "45 min" below an hour, "7h 30min" from an hour on. */
export function formatPrintTime(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}min`;
}
