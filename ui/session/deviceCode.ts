// PLACEHOLDER until the device-code flow lands.
export interface DeviceCodeState {
  userCode: string;
  verificationUri: string;
  deviceCode: string;
  expiresAt: number;
  interval: number;
}
