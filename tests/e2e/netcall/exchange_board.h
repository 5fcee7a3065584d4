// The board of the whole-exchange tests: four rooms, mail for the node, one node sharing
// Lobby, Mail and Tech.
#pragma once

#include "tools/mkboard/board.h"

// fillerMessages: large messages of type 1 (never spooled out) put in the Lobby first, so that
// the node's messages make it scroll.
inline mkboard::BoardSpec exchangeBoardPlan(int fillerMessages = 0) {
    mkboard::BoardSpec plan;
    plan.systemName = "Velmora Test";
    plan.localNodeName = "Home Base";
    plan.localNodeId = "1234";
    plan.rooms.resize(4);
    plan.rooms[0].name = "Lobby";
    plan.rooms[0].flags = 1;
    plan.rooms[1].name = "Mail";
    plan.rooms[2].name = "SYSTEM";
    plan.rooms[3].name = "Tech";
    plan.rooms[3].flags = 1;
    if (fillerMessages > 0) mkboard::addMessages(plan.rooms[0], fillerMessages, 3000, 1);
    mkboard::addMessages(plan.rooms[0], 3, 300);
    mkboard::addMessages(plan.rooms[3], 1, 2000);
    mkboard::BoardMessage mail;
    mail.recipient = "Sysop@Citadel Demo";
    mail.body = "Mail for the node's sysop.\n";
    plan.rooms[1].messages.push_back(mail);
    mkboard::BoardNode remote;
    remote.name = "Citadel Demo";
    remote.phone = "5551234";
    remote.netRooms.resize(3);
    remote.netRooms[0].roomName = "Lobby";
    remote.netRooms[1].roomName = "Mail";
    remote.netRooms[2].roomName = "Tech";
    plan.nodes.push_back(remote);
    return plan;
}
