import logo from "../assets/logo.png";

/** The build's address of the logo image under "/assets/". */
export const logoUrl: string = logo;
